"""Releases for the update tests, made apart from oculet-mcp: Ed25519 keys and signatures through
python3-cryptography, zip archives through zipfile, and an https server for the feed and archives.

  release.py key SEEDFILE                 the base64 public key of the 32-byte private seed
  release.py sign SEEDFILE FILE           the base64 signature of FILE's bytes
  release.py zip FOLDER ARCHIVE           zips FOLDER's entries (modes kept), top level first
  release.py serve ROOT CERT KEY          serves ROOT over TLS on 127.0.0.1; prints the port; a
                                          request for /redirect-http answers 302 to an http address
  release.py hub SOCKET STATUS            a hub on SOCKET whose control channel answers every
                                          request with the JSON object STATUS; prints "ready"
"""
import base64, os, sys

# Each command imports what it uses: a test runs zip and sign for every release it publishes, and
# the server's and the keys' modules cost most of a start.


def private(seed_file):
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

    with open(seed_file, "rb") as f:
        return Ed25519PrivateKey.from_private_bytes(f.read())


def main():
    cmd = sys.argv[1]
    if cmd == "key":
        from cryptography.hazmat.primitives import serialization

        raw = private(sys.argv[2]).public_key().public_bytes(
            serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        print(base64.b64encode(raw).decode())
    elif cmd == "sign":
        with open(sys.argv[3], "rb") as f:
            print(base64.b64encode(private(sys.argv[2]).sign(f.read())).decode())
    elif cmd == "zip":
        import zipfile

        folder, archive = sys.argv[2], sys.argv[3]
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for top in sorted(os.listdir(folder)):
                for root, dirs, files in os.walk(os.path.join(folder, top)):
                    dirs.sort()
                    z.write(root, os.path.relpath(root, folder))
                    for name in sorted(files):
                        path = os.path.join(root, name)
                        z.write(path, os.path.relpath(path, folder))
    elif cmd == "serve":
        import http.server, ssl

        root, cert, key = sys.argv[2:5]

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **k):
                super().__init__(*a, directory=root, **k)

            def do_GET(self):
                if self.path == "/redirect-http":
                    self.send_response(302)
                    self.send_header("Location", "http://127.0.0.1:9/feed.xml")
                    self.end_headers()
                    return
                super().do_GET()

            def log_message(self, *a):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        print(server.server_address[1], flush=True)
        server.serve_forever()
    elif cmd == "hub":
        import asyncio, json, websockets

        socket, status = sys.argv[2], json.loads(sys.argv[3])

        async def control(ws, path):
            try:
                async for message in ws:
                    request = json.loads(message)
                    await ws.send(
                        json.dumps({"jsonrpc": "2.0", "id": request["id"], "result": status}))
            except websockets.ConnectionClosed:
                pass

        async def serve():
            async with websockets.unix_serve(control, socket):
                print("ready", flush=True)
                await asyncio.Future()

        asyncio.run(serve())


main()
