#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The SCPI server as lab clients meet it, against a running program: PyVISA
# (pyvisa-py) round trips, one-liners of every client kind that close their
# sending side, and what a script written for a bench generator sees.
# Run by lfgen-measure-scpi --program for each program it measures.
# Usage: lfgen-measure-scpi-clients.py PORT
import shutil
import socket
import statistics
import subprocess
import sys
import time

import pyvisa

PORT = int(sys.argv[1])
IDN_PREFIX = b"lfgen,"


def percentiles(times):
    times = sorted(times)
    return "median %.3f ms, p99 %.3f ms, max %.3f ms" % (
        statistics.median(times), times[int(0.99 * (len(times) - 1))], times[-1])


def visa(timeout=10000):
    return pyvisa.ResourceManager("@py").open_resource(
        f"TCPIP0::127.0.0.1::{PORT}::SOCKET", read_termination="\n",
        write_termination="\n", timeout=timeout)


def round_trips():
    gen = visa()
    queries = []
    for _ in range(1000):
        start = time.perf_counter()
        gen.query("FREQ?")
        queries.append((time.perf_counter() - start) * 1000)
    print("PyVISA query FREQ? x1000: " + percentiles(queries))
    pairs = []
    for i in range(300):
        start = time.perf_counter()
        gen.write(f"FREQ {1000 + i}")
        gen.query("FREQ?")
        pairs.append((time.perf_counter() - start) * 1000)
    print("PyVISA write FREQ n + query FREQ? x300: " + percentiles(pairs))
    gen.close()


def exchange(data, half_close, seconds):
    """Sends `data` on a fresh connection and reads what comes back: all of
    it, after closing the sending side, or up to the first newline."""
    s = socket.create_connection(("127.0.0.1", PORT))
    s.sendall(data)
    if half_close:
        s.shutdown(socket.SHUT_WR)
    s.settimeout(seconds)
    received = b""
    try:
        while half_close or not received.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            received += chunk
    except OSError:
        pass
    s.close()
    return received


def python_half_close(data):
    return exchange(data, True, 10)


def run(command, data):
    try:
        return subprocess.run(command, input=data, capture_output=True, timeout=20).stdout
    except subprocess.TimeoutExpired:
        return b""


def one_liners(count=100):
    kinds = [  # (what a user types, the tool it needs, one try)
        ("echo '*IDN?' | nc -N", "nc",
         lambda: run(["nc", "-N", "127.0.0.1", str(PORT)], b"*IDN?\n")),
        ("echo '*IDN?' | socat", "socat",
         lambda: run(["socat", "-", f"TCP:127.0.0.1:{PORT}"], b"*IDN?\n")),
        ("Python sendall + shutdown(SHUT_WR)", None, lambda: python_half_close(b"*IDN?\n")),
        ("Python, last line without newline", None, lambda: python_half_close(b"*IDN?")),
        ("lxi scpi --raw '*IDN?'", "lxi",
         lambda: run(["lxi", "scpi", "--raw", "-a", "127.0.0.1", "-p", str(PORT), "*IDN?"], b"")),
    ]
    for name, tool, ask in kinds:
        if tool is not None and shutil.which(tool) is None:
            print(f"one-liners {name}: {tool} is not installed")
            continue
        lost = sum(1 for _ in range(count) if not ask().startswith(IDN_PREFIX))
        print(f"one-liners {name}: {lost} answers lost of {count}")


def ask_raw(line):
    """One line on a fresh connection, read until the answer's newline or 3 s."""
    return exchange(line.encode() + b"\n", False, 3).decode(errors="replace").strip()


def table():
    # An instrument that ends a line at an unknown header answers nothing.
    gen = visa(timeout=2000)

    def ask(line):
        try:
            return gen.query(line)
        except pyvisa.errors.VisaIOError:
            return "(no answer) " + gen.query("SYST:ERR?")

    def row(tried, seen):
        print(f"table: {tried:<44} -> {seen}")
        gen.write("*CLS")  # each row sees its own errors only

    gen.write("*RST;*CLS")
    gen.write("VOLT -20")
    row("VOLT -20; VOLT? ; SYST:ERR?", ask("VOLT?;:SYST:ERR?"))
    gen.write("VOLT -20 DB")
    row("VOLT -20 DB; SYST:ERR?; VOLT:UNIT DB; VOLT?; *RST",
        ask("SYST:ERR?;:VOLT:UNIT DB;:VOLT?;*RST"))
    gen.write("VOLT 0.1")
    row("VOLT 0.1; VOLT? ; SYST:ERR?", ask("VOLT?;:SYST:ERR?"))
    gen.write("VOLT 1 VPP")
    row("VOLT 1 VPP (no calibration); SYST:ERR?", ask("VOLT?;:SYST:ERR?"))
    gen.write("VOLT:UNIT VPP")
    row("VOLT:UNIT VPP (no calibration); SYST:ERR?", ask("SYST:ERR?"))
    gen.write("CAL:VOLT 1.0;:VOLT:UNIT VPP;:VOLT 0.1")
    row("CAL:VOLT 1.0;:VOLT:UNIT VPP;:VOLT 0.1", ask("VOLT?;:VOLT:UNIT?;:SYST:ERR?"))
    gen.write("*CLS;*RST")
    row("*RST; OUTP?; VOLT:UNIT?; CAL:VOLT?", ask("OUTP?;:VOLT:UNIT?;:CAL:VOLT?;:SYST:ERR?"))
    for command in ["SYST:ERR:COUN?", "SYST:ERR:ALL?", "STAT:PRES", "STAT:OPER?", "STAT:QUES?",
                    "SYST:REM", "SYST:LOC", "*OPT?", "SWE:STAT ON", "SWE:SPAC LIN", "FUNC NOIS",
                    "APPL:SIN 1 KHZ", "APPL?"]:
        if "?" not in command:
            gen.write(command)
            row(command + "; SYST:ERR?", ask("SYST:ERR?"))
        else:
            row(command + "; SYST:ERR?", ask(command + ";:SYST:ERR?"))
    gen.write("*RST;:FREQ 800;:FREQ:DET -37;DET:STAT ON")
    row("FREQ 800;:FREQ:DET -37;DET:STAT ON; FREQ?", ask("FREQ?"))
    gen.write("*RST")
    gen.close()


def full_house(idle_seconds):
    """16 connections that a crashed script left open, then newcomers."""
    stale = []
    for _ in range(16):
        s = socket.create_connection(("127.0.0.1", PORT))
        s.sendall(b"*IDN?\n")
        s.settimeout(3)
        try:
            served = s.recv(4096).startswith(IDN_PREFIX)
        except OSError:
            served = False
        if not served:
            print(f"table: only {len(stale)} client slots were free")
            s.close()
            break
        stale.append(s)
    print(f"table: {'16 idle connections, then *IDN?':<44} -> "
          f"{ask_raw('*IDN?') or '(closed, no word)'}")
    if idle_seconds > 0:
        time.sleep(idle_seconds)
        print(f"table: {'the same after %d s' % idle_seconds:<44} -> "
              f"{ask_raw('*IDN?') or '(closed, no word)'}")
    for s in stale:
        s.close()


part = sys.argv[2] if len(sys.argv) > 2 else "all"
if part in ("all", "trips"):
    round_trips()
if part in ("all", "one-liners"):
    one_liners()
if part in ("all", "table"):
    table()
    full_house(int(sys.argv[3]) if len(sys.argv) > 3 else 61)
