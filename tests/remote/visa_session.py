#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A lab script's side of the SCPI tests: PyVISA (pyvisa-py backend) on a raw
# socket. Usage: visa_session.py PORT STEP; prints one "key=value" per answer.
import sys
import time

import pyvisa

port, step = sys.argv[1], sys.argv[2]
rm = pyvisa.ResourceManager("@py")
gen = rm.open_resource(f"TCPIP0::127.0.0.1::{port}::SOCKET",
                       read_termination="\n", write_termination="\n", timeout=20000)
if step == "set":
    print("idn=" + gen.query("*IDN?"))
    gen.write("*RST;*CLS")
    gen.write(":FREQ 1000;:FUNC SQU;:VOLT:UNIT DB;:VOLT -6.0;:OUTP ON")
    print("opc=" + gen.query("*OPC?"))
    print("state=" + gen.query(":FREQ?;:FUNC?;:VOLT?;:OUTP?"))
elif step == "off":
    gen.write("OUTPut:STATe OFF")
    print("opc=" + gen.query("*OPC?"))
    print("state=" + gen.query("OUTP?"))
elif step == "reset":
    gen.write("OUTP ON;:FREQ 1200")
    gen.write("*RST")
    print("state=" + gen.query("OUTP?;:FREQ?"))
elif step == "prepare":
    gen.write("*RST;:FREQ 1000;:OUTP1:GAIN 255;:OUTP2:GAIN 255;:OUTP ON")
    print("opc=" + gen.query("*OPC?"))
elif step == "heard":
    # The frequency steps on output 1; right after *OPC? answers, the gain
    # of output 2 steps, which the sound server applies at once.
    time.sleep(0.3)
    gen.write("FREQ 2000")
    print("opc=" + gen.query("*OPC?"))
    gen.write("OUTP2:GAIN 128")
    time.sleep(0.3)
elif step in ("driver", "calibrated"):
    # A bench generator's driver (pymeasure's 33500 style): amplitudes in
    # volts as "VOLT %f" writes them, the unit by name, the offset; each
    # write checked with SYST:ERR?, as such a driver does.
    writes = ["VOLT 5.000000", "VOLT 0.050000", "APPL:SIN 1000,0.5", "VOLT:UNIT VRMS",
              "VOLT 0.100000", "VOLT:OFFS 0.000000"]
    if step == "calibrated":
        writes = ["CAL:VOLT 1.000000", "VOLT:UNIT VRMS", "VOLT 0.100000", "VOLT 5.000000"]
    for command in writes:
        gen.write(command)
        print(f"{command}={gen.query('SYST:ERR?')}")
    print("VOLT?=" + gen.query("VOLT?"))
    print("state=" + gen.query("VOLT:UNIT?;:FREQ?;:OUTP?"))
elif step == "bad":
    gen.write("FREQ 30000")
    print("state=" + gen.query("FREQ?"))
print("error=" + gen.query("SYST:ERR?"))
gen.close()
