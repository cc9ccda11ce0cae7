#!/usr/bin/python3
# The event-playback CGI of the interop tests: answers the control's request with the frames of
# TOLVANE_FRAMES_DIR as a multipart/x-mixed-replace stream from framestart on, one write per
# part, then ends. Named nph-... it writes the status line itself (a non-parsed-header script).
import os
import sys
import urllib.parse

frames = os.environ["TOLVANE_FRAMES_DIR"]
query = urllib.parse.parse_qs(os.environ.get("QUERY_STRING", ""))
try:
    start = max(0, int(query.get("framestart", ["0"])[0]))
except ValueError:
    start = 0
out = sys.stdout.buffer
head = b""
if os.path.basename(os.environ.get("SCRIPT_FILENAME", sys.argv[0])).startswith("nph-"):
    head += b"HTTP/1.0 200 OK\r\nServer: interop-nph\r\n"
head += b"Content-Type: multipart/x-mixed-replace; boundary=tolvaneinterop\r\n\r\n"
out.write(head)
out.flush()
names = sorted(n for n in os.listdir(frames) if n.endswith(".jpg"))
try:
    for name in names[start:]:
        with open(os.path.join(frames, name), "rb") as f:
            jpeg = f.read()
        out.write(b"--tolvaneinterop\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n"
                  % len(jpeg) + jpeg + b"\r\n")
        out.flush()
    out.write(b"--tolvaneinterop--\r\n")
    out.flush()
except (BrokenPipeError, ConnectionResetError):
    pass
