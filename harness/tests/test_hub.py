"""A stand-in hub for the harness's tests, on the Debian python3-websockets module: it serves the
app route on a Unix socket, answers hello, and reports everything it sees as JSON lines.

Usage: test_hub.py SOCKET [MODE]
  MODE answer (default): hello gets {"hub", "protocol", "target": appId-pid}
       silent: hello gets no answer
       refuse: hello gets an error object without a message

Standard output, one JSON object a line:
  {"event": "ready"}
  {"event": "connected", "n": N, "path": PATH}
  {"event": "message", "n": N, "message": OBJECT}   (or "text": TEXT when it is not JSON)
  {"event": "closed", "n": N}
Standard input, one JSON object a line, for the latest connection:
  {"send": OBJECT or TEXT}   send it as one text message
  {"close": true}            close with code 1000
"""

import asyncio
import json
import sys
import threading

import websockets


def report(event):
    print(json.dumps(event, separators=(",", ":"), sort_keys=True), flush=True)


class Hub:
    def __init__(self, mode):
        self.mode = mode
        self.count = 0
        self.current = None

    async def serve(self, ws, path=None):
        self.count += 1
        n = self.count
        self.current = ws
        report({"event": "connected", "n": n, "path": path})
        try:
            async for text in ws:
                try:
                    message = json.loads(text)
                except ValueError:
                    report({"event": "message", "n": n, "text": text})
                    continue
                report({"event": "message", "n": n, "message": message})
                if isinstance(message, dict) and message.get("method") == "hello":
                    await self.hello(ws, message)
        except websockets.ConnectionClosed:
            pass
        report({"event": "closed", "n": n})

    async def hello(self, ws, message):
        if self.mode == "silent":
            return
        reply = {"jsonrpc": "2.0", "id": message.get("id")}
        if self.mode == "refuse":
            reply["error"] = {"code": -32600}
        else:
            params = message.get("params") or {}
            target = "%s-%s" % (params.get("appId"), params.get("pid"))
            reply["result"] = {"hub": "test-hub", "protocol": 2, "target": target}
        await ws.send(json.dumps(reply))

    async def command(self, line):
        ws = self.current
        if ws is None:
            return
        command = json.loads(line)
        if "send" in command:
            body = command["send"]
            await ws.send(body if isinstance(body, str) else json.dumps(body))
        if command.get("close"):
            await ws.close(1000, "closed by the test hub")


async def main(socket_path, mode):
    hub = Hub(mode)
    loop = asyncio.get_running_loop()

    def read_commands():
        for line in sys.stdin:
            if line.strip():
                asyncio.run_coroutine_threadsafe(hub.command(line), loop)

    threading.Thread(target=read_commands, daemon=True).start()
    async with websockets.unix_serve(hub.serve, socket_path, ping_interval=None, max_size=None):
        report({"event": "ready"})
        await asyncio.Future()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "answer"))
