// npm's mjpeg-server: its request handler writes each frame of a folder as one part.
//   node mjpeg-server.js PORT FRAMES_DIR   (NODE_PATH names the folder holding node_modules)
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");
const mjpegServer = require("mjpeg-server");

const port = Number(process.argv[2]);
const frames = process.argv[3];
const names = fs.readdirSync(frames).filter((n) => n.endsWith(".jpg")).sort();

http.createServer((req, res) => {
    const handler = mjpegServer.createReqHandler(req, res);
    let i = 0;
    const timer = setInterval(() => {
        if (i >= names.length) {
            clearInterval(timer);
            handler.close();
            return;
        }
        handler.write(fs.readFileSync(path.join(frames, names[i++])));
    }, 20);
    req.on("close", () => clearInterval(timer));
}).listen(port, "127.0.0.1");
