// Drives Tolvane.ocx as a page's script does, in a script host with no container: every property
// set and read back, script values coerced, every method called before the control is activated.
// Prints "ok" and ends with 0, or prints each failure and ends with 1.
var failures = [];
var checks = 0;

function check(what, got, want) {
    checks++;
    if (got !== want) {
        failures.push(what + ": got " + got + " (" + typeof got + "), want " + want);
    }
}

function run() {
    var c = new ActiveXObject("TOLVANE.TolvaneCtrl.1");

    // Every property, set and read back whole (64-bit values beyond 32 bits included).
    var values = [
        ["StartFrame", 10],
        ["EventID", 4242],
        ["EventStartTime", 1700000000],
        ["EventEndTime", 1700000600],
        ["FrameCount", 6000],
        ["EventTimeStamp", 5000000000]
    ];
    for (var i = 0; i < values.length; i++) {
        c[values[i][0]] = values[i][1];
        check(values[i][0], c[values[i][0]], values[i][1]);
    }
    c.Cookie = "session=ab12cd; user=operator";
    check("Cookie", c.Cookie, "session=ab12cd; user=operator");

    // The extremes the types hold.
    c.StartFrame = 4294967295;
    check("StartFrame at 2^32-1", c.StartFrame, 4294967295);
    c.EventEndTime = 9007199254740991;
    check("EventEndTime at 2^53-1", c.EventEndTime, 9007199254740991);
    c.EventTimeStamp = 4294967296;
    check("EventTimeStamp at 2^32", c.EventTimeStamp, 4294967296);
    c.Cookie = "";
    check("empty Cookie", c.Cookie, "");

    // A string of digits is a number too.
    c.FrameCount = "123";
    check("FrameCount from text", c.FrameCount, 123);
    c.EventTimeStamp = "6000000000";
    check("EventTimeStamp from text", c.EventTimeStamp, 6000000000);
    c.Cookie = 77;
    check("Cookie from a number", c.Cookie, "77");

    // Text that is no number is refused with a type mismatch, and the value stays.
    var refused = false;
    try {
        c.FrameCount = "twelve";
    } catch (e) {
        refused = true;
        var code = e.number >>> 0;
        checks++;
        if (code !== 0x80020005 && code !== 0x800A000D) {
            failures.push("FrameCount = 'twelve' failed with 0x" + code.toString(16) + ", not a type mismatch");
        }
    }
    check("FrameCount = 'twelve' refused", refused, true);
    check("FrameCount after the refused set", c.FrameCount, 123);
    refused = false;
    try {
        c.FrameCount = -1;
    } catch (e) {
        refused = true;
    }
    check("FrameCount = -1 refused", refused, true);
    check("FrameCount after the negative set", c.FrameCount, 123);

    // Every method before activation: nothing happens and nothing fails.
    c.PlayEvent();
    c.PauseEvent();
    c.ResumeEvent();
    c.StopEvent(1);
    c.StopEvent(2);
    c.StopEvent(0);
    c.StopEvent(-1);
    check("GetEventProgress before activation", c.GetEventProgress(), 0);

    // A second control keeps values of its own.
    var d = new ActiveXObject("TOLVANE.TolvaneCtrl.1");
    d.StartFrame = 7;
    check("second control's StartFrame", d.StartFrame, 7);
    check("first control's StartFrame", c.StartFrame, 4294967295);
    d = null;
    check("first control after the second is dropped", c.EventTimeStamp, 6000000000);
}

try {
    run();
} catch (e) {
    failures.push("an error reached the script: 0x" + (e.number >>> 0).toString(16) + " " + e.description);
}
if (failures.length > 0) {
    for (var f = 0; f < failures.length; f++) {
        WScript.Echo("FAIL " + failures[f]);
    }
    WScript.Quit(1);
}
WScript.Echo("ok " + checks + " checks");
WScript.Quit(0);
