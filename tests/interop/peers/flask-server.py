#!/usr/bin/python3
# Flask's built-in server with a generator that yields each part's head, its JPEG and the CR LF
# as three writes: Werkzeug sends every write as a chunk of its own.
#   flask-server.py PORT FRAMES_DIR
import os
import sys

from flask import Flask, Response

port, frames = int(sys.argv[1]), sys.argv[2]
names = sorted(n for n in os.listdir(frames) if n.endswith(".jpg"))
app = Flask(__name__)


def parts():
    for name in names:
        with open(os.path.join(frames, name), "rb") as f:
            jpeg = f.read()
        yield b"--frame\r\nContent-Type: image/jpeg\r\n\r\n"
        yield jpeg
        yield b"\r\n"


@app.route("/", defaults={"path": ""})
@app.route("/<path:path>")
def stream(path):
    return Response(parts(), mimetype="multipart/x-mixed-replace; boundary=frame")


app.run(host="127.0.0.1", port=port, threaded=True)
