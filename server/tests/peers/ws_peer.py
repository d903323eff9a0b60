"""An independent WebSocket peer for the end-to-end tests, on the Debian websockets module.

    ws_peer.py client SOCKET SCENARIO   talks to our server and prints what it saw
    ws_peer.py server SOCKET            serves our client; prints "ready" once it listens

Each client scenario prints result lines and exits 0; any surprise raises and exits non-zero.
"""

import asyncio
import http
import sys
import time

import websockets
from websockets.datastructures import Headers
from websockets.legacy.client import WebSocketClientProtocol

MiB = 1 << 20


class PingWatcher(WebSocketClientProtocol):
    """Notes when each ping from the server arrives (the library answers it)."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.opened = time.monotonic()
        self.ping_times = []
        self.pinged = asyncio.Event()

    async def pong(self, data=b""):
        self.ping_times.append(time.monotonic() - self.opened)
        self.pinged.set()
        await super().pong(data)


def connect(path, **kwargs):
    return websockets.unix_connect(path, "ws://localhost/v2/test", ping_interval=None,
                                   max_size=None, **kwargs)


async def echo(path):
    async with connect(path) as ws:
        await ws.send("hello")
        assert await ws.recv() == "hello"
        print("echo ok")

        await ws.send(iter(["frag-", "ment", "-ed \u00e9"]))
        assert await ws.recv() == "frag-ment-ed \u00e9"
        print("fragmented ok")

        big = "".join(chr(0x61 + i % 26) for i in range(26)) * (16 * MiB // 26)
        big += "z" * (16 * MiB - len(big))
        await ws.send(big)
        assert await ws.recv() == big
        print("large ok", len(big))

        await ws.send(iter(["x" * (4 * MiB)] * 5))
        got = await ws.recv()
        assert got == "x" * (20 * MiB)
        print("large fragmented ok", len(got))

        pong = await ws.ping(b"anyone")
        await asyncio.wait_for(pong, 10)
        print("pong ok")

        await ws.close()
        print("closed", ws.close_code, ws.close_rcvd is not None)


async def too_large(path):
    async with connect(path) as ws:
        try:
            # We may still be writing when the server drops the connection.
            await ws.send("a" * (16 * MiB + 1))
            await asyncio.wait_for(ws.recv(), 20)
        except websockets.ConnectionClosed:
            pass
        print("closed", ws.close_code)


async def quit_(path):
    async with connect(path) as ws:
        await ws.send("quit")
        print(await ws.recv())
        print(await ws.recv())
        try:
            await asyncio.wait_for(ws.recv(), 10)
        except websockets.ConnectionClosed:
            pass
        print("closed", ws.close_code)


async def pings(path):
    async with connect(path, create_protocol=PingWatcher) as ws:
        await ws.send("waiting for pings")
        assert await ws.recv() == "waiting for pings"
        await asyncio.wait_for(ws.pinged.wait(), 20)
        print("first ping after %.2f s" % ws.ping_times[0])


async def serve(path):
    async def handler(ws, request_path):
        host = ws.request_headers.get("Host")
        await ws.send("welcome %s %s" % (request_path, host))
        async for message in ws:
            if message == "ping me":
                pong = await ws.ping(b"check")
                await asyncio.wait_for(pong, 30)
                await ws.send("pong received")
            elif message == "fragment please":
                await ws.send(iter(["one ", "two ", "three"]))
            elif message == "close please":
                await ws.close(1001, "going away")
            else:
                await ws.send(message)

    async def refuse(request_path, headers):
        if request_path == "/forbidden":
            return http.HTTPStatus.FORBIDDEN, Headers(), b"no\n"
        return None

    async with websockets.unix_serve(handler, path, ping_interval=0.1, ping_timeout=30,
                                     max_size=None, process_request=refuse):
        print("ready", flush=True)
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)


def main():
    role, path = sys.argv[1], sys.argv[2]
    if role == "server":
        asyncio.run(serve(path))
        return
    scenarios = {"echo": echo, "too_large": too_large, "quit": quit_, "pings": pings}
    asyncio.run(scenarios[sys.argv[3]](path))


if __name__ == "__main__":
    main()
