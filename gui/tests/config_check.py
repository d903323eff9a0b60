#!/usr/bin/env python3
"""Checks an agent configuration written by the set-up: it parses (json or tomllib), every member
and table of the old file is still there with its value, and the server entry names `command`.

    config_check.py json|toml OLD NEW COMMAND
OLD may be missing or empty. Prints what is wrong and exits 1."""
import json
import sys
import tomllib


def load(kind, path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return {}
    if not data.strip():
        return {}
    return json.loads(data) if kind == "json" else tomllib.loads(data.decode())


def main(kind, old_path, new_path, command):
    old, new = load(kind, old_path), load(kind, new_path)
    servers = "mcpServers" if kind == "json" else "mcp_servers"
    for key, value in old.items():
        if key == servers:
            for name, server in value.items():
                if name != "oculet" and new[servers].get(name) != server:
                    return f"server {name} changed: {new[servers].get(name)!r}"
        elif new.get(key) != value:
            return f"member {key} changed: {new.get(key)!r}"
    entry = new[servers]["oculet"]
    if entry != {"command": command}:
        return f"entry is {entry!r}"
    return None


if __name__ == "__main__":
    fault = main(*sys.argv[1:5])
    if fault:
        print(fault)
        sys.exit(1)
