"""A plain terminal client against veltra-sim: start the program with a temporary
link, open the link at 9600 8N1 with pyserial, select axis 2, ask TP, check the
16-byte record, then stop the program and check that it removed its link."""
import os
import signal
import subprocess
import sys
import tempfile

import serial


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def read_exactly(port, n):
    data = port.read(n)
    if len(data) != n:
        fail("expected %d bytes, got %r" % (n, data))
    return data


def main():
    sim = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        link = os.path.join(tmp, "COM1")
        proc = subprocess.Popen([sim, "--axes", "1,2", "--link", link],
                                stdout=subprocess.PIPE, text=True)
        try:
            printed = proc.stdout.readline().strip()
            if printed != link:
                fail("printed %r, expected the link %r" % (printed, link))
            if not os.path.islink(link):
                fail("no link at " + link)
            port = serial.Serial(link, baudrate=9600, bytesize=serial.EIGHTBITS,
                                 parity=serial.PARITY_NONE, stopbits=serial.STOPBITS_ONE,
                                 timeout=1.0)
            port.write(b"\x01" + b"1")  # axis 2 has the address '1'
            port.write(b"EF\r")
            echo = read_exactly(port, 3)
            if echo != b"EF\r":
                fail("echo of EF was %r" % echo)
            port.write(b"TP\r")
            record = read_exactly(port, 16)
            if record != b"P:+0000000000\r\n\x03":
                fail("TP record was %r" % record)
            port.write(b"TB\r")
            if read_exactly(port, 9) != b"B:0002\r\n\x03":
                fail("TB did not name axis 2")
            port.close()
        finally:
            proc.send_signal(signal.SIGTERM)
            code = proc.wait(timeout=10)
        if code != 0:
            fail("veltra-sim ended with %d after SIGTERM" % code)
        if os.path.lexists(link):
            fail("the link is still there after the program ended")
    print("ok")


main()
