#!/usr/bin/python3
"""A scripted stand-in for the hub's /v2/control, for the watcher's tests.

    control_server.py SOCKET SCRIPT.json

SCRIPT holds {"connections": [[step, ...], ...]}: the n-th connection runs the n-th list (the
last one again for any later connection). Steps:
    {"await": K}        wait until the connection has received K text frames in all
    {"text": "..."}     send a text frame; "$pid" in it becomes this process's id
    {"binary": "..."}   send a binary frame
    {"huge": N}         send the head of a binary frame of N bytes, then 1 MiB of its payload
    {"close": true}     close the connection
After its steps the connection stays open, silent, until the peer closes it. Pings are off.

Events, one JSON line each on standard output:
    {"event": "ready"}
    {"event": "connected", "n": i}
    {"event": "frame", "n": i, "text": "..."}   each text frame received, as it came
    {"event": "closed", "n": i, "sent": bytes}  the connection ended; bytes of "huge" sent
"""

import asyncio
import json
import os
import struct
import sys

import websockets


def emit(event):
    sys.stdout.write(json.dumps(event, sort_keys=True) + "\n")
    sys.stdout.flush()


class Server:
    def __init__(self, script):
        self.connections = script["connections"]
        self.count = 0

    async def handle(self, ws, _path=None):
        n = self.count
        self.count += 1
        steps = self.connections[min(n, len(self.connections) - 1)]
        emit({"event": "connected", "n": n})
        received = []
        arrived = asyncio.Event()
        sent = 0

        async def reader():
            try:
                async for message in ws:
                    if isinstance(message, str):
                        received.append(message)
                        emit({"event": "frame", "n": n, "text": message})
                        arrived.set()
            except websockets.ConnectionClosed:
                pass

        reading = asyncio.ensure_future(reader())
        try:
            for step in steps:
                if "await" in step:
                    while len(received) < step["await"] and not reading.done():
                        arrived.clear()
                        await asyncio.wait([reading, asyncio.ensure_future(arrived.wait())],
                                           return_when=asyncio.FIRST_COMPLETED)
                elif "text" in step:
                    await ws.send(step["text"].replace("$pid", str(os.getpid())))
                elif "binary" in step:
                    await ws.send(step["binary"].encode())
                elif "huge" in step:
                    ws.transport.write(b"\x82\x7f" + struct.pack(">Q", step["huge"]))
                    chunk = b"\0" * 65536
                    for _ in range(16):
                        if ws.transport.is_closing():
                            break
                        ws.transport.write(chunk)
                        sent += len(chunk)
                        await asyncio.sleep(0)
                elif "close" in step:
                    await ws.close()
            await reading
        except websockets.ConnectionClosed:
            pass
        emit({"event": "closed", "n": n, "sent": sent})


async def main():
    with open(sys.argv[2]) as f:
        script = json.load(f)
    server = Server(script)
    async with websockets.unix_serve(server.handle, sys.argv[1], ping_interval=None,
                                     max_size=None):
        emit({"event": "ready"})
        await asyncio.Future()


if __name__ == "__main__":
    asyncio.run(main())
