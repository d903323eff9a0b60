#!/usr/bin/python3
"""A stand-in for a harnessed app on the hub's /v2/app channel, for the tests.

    fake_app.py SOCKET MODEL.json

It connects, says hello with the model's `hello` params, then answers the hub's requests from the
model and reports what happens as JSON lines on standard output:
    {"event": "hello", "reply": {...}}      the hub's answer to hello
    {"event": "request", "request": {...}}  each request the hub sent
    {"event": "closed"}                     the connection ended

Commands arrive as JSON lines on standard input:
    {"do": "log", "stream": "stdout", "text": "..."}    a log notification
    {"do": "uiChanged"}                                  a uiChanged notification
    {"do": "hooksChanged", "hooks": [...]}               a hooksChanged notification
    {"do": "send", "message": {...}}                     any message as it is
    {"do": "set", "key": "...", "value": ...}            replaces a member of the model
    {"do": "ignore"}                                     stops answering requests (pings still answered)
    {"do": "silent"}                                     stops reading: no answers, no pongs
    {"do": "close"}                                      closes the connection and exits

Model members (all optional):
    hello        the hello params (protocol 2 unless given)
    ownPid       true: hello says this process's pid (as an app started by launch would)
    helloId      the id of the hello request (0 unless given)
    windows      the windows list
    trees        window id (or "" for the default) to {"window", "root"}
    png          base64 PNG for every screenshot
    act          action name to a result object, or to {"error": {...}} for an error reply
    hooks        hook names that runHook accepts
    delays       method name to seconds to wait before answering
    errors       method name to an error object for that method
    results      method name to the result to answer with, as it is
    helloMessage the whole first message, sent as it is instead of the hello request
    detached     true: keeps serving when standard input ends (an app started by a launcher)
    exitAfter    {"method": ..., "status": N}: ends the process with status N once it has answered
                 the first request of that method
"""

import asyncio
import json
import os
import sys

import websockets


def emit(event):
    sys.stdout.write(json.dumps(event, sort_keys=True) + "\n")
    sys.stdout.flush()


def error(code, kind, message):
    return {"code": code, "message": message, "data": {"kind": kind}}


class App:
    def __init__(self, socket_path, model):
        self.socket_path = socket_path
        self.model = model
        self.silent = False

    def answer(self, request):
        method = request.get("method")
        params = request.get("params") or {}
        if method in self.model.get("errors", {}):
            return {"error": self.model["errors"][method]}
        if method in self.model.get("results", {}):
            return {"result": self.model["results"][method]}
        if method == "windows":
            return {"result": {"windows": self.model.get("windows", [])}}
        if method == "tree":
            trees = self.model.get("trees", {})
            tree = trees.get(params.get("window", ""), trees.get(""))
            if tree is None:
                return {"error": error(-32001, "not_found", "no window %s" % params.get("window"))}
            return {"result": tree}
        if method == "screenshot":
            return {"result": {"png": self.model.get("png", "")}}
        if method == "act":
            answer = self.model.get("act", {}).get(params.get("action"), {"detail": "done"})
            if "error" in answer:
                return {"error": answer["error"]}
            return {"result": answer}
        if method == "runHook":
            name = params.get("name")
            hooks = self.model.get("hooks", [])
            if name in hooks:
                return {"result": {}}
            registered = "; the app registered none" if not hooks else "; registered: " + ", ".join(hooks)
            return {"error": error(-32001, "not_found", 'no hook named "%s"%s' % (name, registered))}
        return {"error": error(-32602, "invalid_request", "unknown method %s" % method)}

    async def serve(self, ws):
        async for text in ws:
            if self.silent:
                continue
            try:
                request = json.loads(text)
            except ValueError:
                continue
            if not isinstance(request, dict) or "method" not in request or "id" not in request:
                continue
            emit({"event": "request", "request": request})
            delay = self.model.get("delays", {}).get(request["method"])
            if delay:
                await asyncio.sleep(delay)
            reply = self.answer(request)
            reply.update({"id": request["id"], "jsonrpc": "2.0"})
            await ws.send(json.dumps(reply))
            ending = self.model.get("exitAfter")
            if ending and ending.get("method") == request["method"]:
                sys.stdout.flush()
                os._exit(ending.get("status", 0))

    async def commands(self, ws):
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        while True:
            line = await reader.readline()
            if not line:
                if self.model.get("detached"):
                    await asyncio.Future()
                return
            command = json.loads(line)
            what = command["do"]
            if what == "close":
                await ws.close()
                return
            if what == "ignore":
                self.silent = True
                continue
            if what == "silent":
                # Stops reading altogether, so pings go unanswered too.
                self.silent = True
                ws.transport.pause_reading()
                continue
            if what == "set":
                self.model[command["key"]] = command["value"]
                continue
            if what == "send":
                message = command["message"]
            elif what == "log":
                message = {"jsonrpc": "2.0", "method": "log",
                           "params": {"stream": command.get("stream", "stdout"), "text": command.get("text", "")}}
            elif what == "uiChanged":
                message = {"jsonrpc": "2.0", "method": "uiChanged", "params": {}}
            elif what == "hooksChanged":
                message = {"jsonrpc": "2.0", "method": "hooksChanged", "params": {"hooks": command["hooks"]}}
            else:
                continue
            await ws.send(json.dumps(message))

    async def run(self):
        # No automatic pings from this side; the hub keeps the link alive.
        async with websockets.unix_connect(self.socket_path, "ws://localhost/v2/app", ping_interval=None,
                                           max_size=None) as ws:
            hello = {"protocol": 2}
            hello.update(self.model.get("hello", {}))
            if self.model.get("ownPid"):
                hello["pid"] = os.getpid()
            first = {"jsonrpc": "2.0", "id": self.model.get("helloId", 0), "method": "hello", "params": hello}
            await ws.send(json.dumps(self.model.get("helloMessage", first)))
            reply = json.loads(await ws.recv())
            emit({"event": "hello", "reply": reply})
            if "error" in reply:
                try:
                    await ws.recv()
                except websockets.ConnectionClosed:
                    pass
                emit({"event": "closed"})
                return
            serving = asyncio.ensure_future(self.serve(ws))
            commanding = asyncio.ensure_future(self.commands(ws))
            done, _ = await asyncio.wait([serving, commanding], return_when=asyncio.FIRST_COMPLETED)
            for task in (serving, commanding):
                task.cancel()
        emit({"event": "closed"})


def main():
    with open(sys.argv[2]) as f:
        model = json.load(f)
    try:
        asyncio.run(App(sys.argv[1], model).run())
    except (websockets.ConnectionClosed, ConnectionError, OSError) as e:
        emit({"event": "closed", "error": str(e)})


if __name__ == "__main__":
    main()
