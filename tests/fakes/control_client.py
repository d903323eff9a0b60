#!/usr/bin/python3
"""A control client of the hub for the tests.

    control_client.py SOCKET

Each JSON line on standard input is sent as one text frame on /v2/control; every text frame from the
hub is written as one line on standard output. Ends when standard input ends or the hub closes.
"""

import asyncio
import sys

import websockets


async def main(socket_path):
    async with websockets.unix_connect(socket_path, "ws://localhost/v2/control", ping_interval=None,
                                       max_size=None) as ws:
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)

        async def forward():
            while True:
                line = await reader.readline()
                if not line:
                    return
                await ws.send(line.decode().rstrip("\n"))

        async def show():
            async for text in ws:
                sys.stdout.write(text + "\n")
                sys.stdout.flush()

        sys.stdout.write('{"event":"connected"}\n')
        sys.stdout.flush()
        tasks = [asyncio.ensure_future(forward()), asyncio.ensure_future(show())]
        await asyncio.wait(tasks, return_when=asyncio.FIRST_COMPLETED)
        for t in tasks:
            t.cancel()


if __name__ == "__main__":
    try:
        asyncio.run(main(sys.argv[1]))
    except (websockets.ConnectionClosed, ConnectionError, OSError):
        pass
