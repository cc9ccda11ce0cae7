#!/usr/bin/python3
# aiohttp's StreamResponse serving the frames of a folder as a multipart/x-mixed-replace stream.
#   aiohttp-server.py PORT FRAMES_DIR
import asyncio
import os
import sys

from aiohttp import web

port, frames = int(sys.argv[1]), sys.argv[2]
names = sorted(n for n in os.listdir(frames) if n.endswith(".jpg"))


async def stream(request):
    response = web.StreamResponse(
        headers={"Content-Type": "multipart/x-mixed-replace; boundary=aioframe"})
    await response.prepare(request)
    for name in names:
        with open(os.path.join(frames, name), "rb") as f:
            jpeg = f.read()
        await response.write(b"--aioframe\r\nContent-Type: image/jpeg\r\nContent-Length: %d"
                             b"\r\n\r\n" % len(jpeg) + jpeg + b"\r\n")
        await asyncio.sleep(0.02)
    return response


app = web.Application()
app.router.add_get("/{tail:.*}", stream)
web.run_app(app, host="127.0.0.1", port=port, print=None)
