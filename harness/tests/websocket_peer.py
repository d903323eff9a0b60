"""An independent WebSocket server on a Unix socket for the harness client's tests.

Each text message from the client is a command: "echo:TEXT" sends TEXT back, "big:N" sends N
letters, "frag" sends one message in three frames, "ping:DATA" pings with DATA and reports
"pong:DATA" once the matching pong came back, "close" closes with code 1000 and prints the close
code the client answered with ("closed 1005" for an empty close frame) on standard output.
"""

import asyncio
import sys

import websockets


async def serve(ws, path=None):
    async for message in ws:
        command, _, argument = message.partition(":")
        if command == "echo":
            await ws.send(argument)
        elif command == "big":
            await ws.send("x" * int(argument))
        elif command == "frag":
            await ws.send(["one ", "two ", "three"])
        elif command == "ping":
            pong = await ws.ping(argument.encode())
            await asyncio.wait_for(pong, 10)
            await ws.send("pong:" + argument)
        elif command == "close":
            await ws.close(1000, "bye")
            print(f"closed {ws.close_code}", flush=True)


async def main(socket_path):
    async with websockets.unix_serve(serve, socket_path, ping_interval=None, max_size=None):
        print("ready", flush=True)
        await asyncio.Future()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1]))
