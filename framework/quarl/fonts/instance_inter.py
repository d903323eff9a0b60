"""Instances the packaged Inter variable font into the three static TrueType faces Quarl embeds.

usage: instance_inter.py VARIABLE_TTF OUT_DIR STAMP_HEADER
Writes OUT_DIR/Inter-400.ttf, -500.ttf, -600.ttf and a header naming their digests, so a compiler
cache sees new bytes when the package changes.
"""
import hashlib
import os
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

FACES = [(400, "Regular"), (500, "Medium"), (600, "SemiBold")]


def set_name(font, name_id, text):
    font["name"].setName(text, name_id, 3, 1, 0x409)
    font["name"].setName(text, name_id, 1, 0, 0)


def main():
    source, out_dir, stamp = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    variable = TTFont(source)
    digests = []
    for weight, style in FACES:
        face = instancer.instantiateVariableFont(variable, {"wght": weight}, inplace=False)
        face["OS/2"].usWeightClass = weight
        for tag in ("DSIG",):
            if tag in face:
                del face[tag]
        names = face["name"]
        names.names = [n for n in names.names if n.nameID < 256 and n.nameID not in (16, 17, 21, 22, 25)]
        legacy = "Inter" if style == "Regular" else f"Inter {style}"
        set_name(face, 1, legacy)
        set_name(face, 2, "Regular")
        set_name(face, 4, f"Inter {style}")
        set_name(face, 6, f"Inter-{style}")
        set_name(face, 16, "Inter")
        set_name(face, 17, style)
        path = os.path.join(out_dir, f"Inter-{weight}.ttf")
        face.save(path)
        with open(path, "rb") as f:
            digests.append(hashlib.sha256(f.read()).hexdigest())
    with open(stamp, "w") as f:
        f.write("// Generated: digests of the embedded Inter faces.\n")
        for (weight, _), digest in zip(FACES, digests):
            f.write(f"// Inter-{weight}.ttf {digest}\n")


if __name__ == "__main__":
    main()
