// SPDX-License-Identifier: GPL-3.0-or-later
// SCPI remote control: the command language, without Qt and without a window.
//
// A line from a client is one program message: message units separated by
// ";", each a header (long or short mnemonics, any case, an optional numeric
// suffix, "?" for a query) and comma-separated parameters. A unit without a
// leading ":" continues from the path of the unit before it, as SCPI wants.
// The language is built in layers, each in its own file:
//   ScpiErrors      the error codes and their texts;
//   ScpiLexer       a line split into message units and parameters;
//   ScpiTree        the header tree and how a header finds its node;
//   ScpiParameters  numbers, units, ranges and booleans;
//   ScpiKinds       the signal kinds that the commands name;
//   ScpiLevel       the units of the level commands;
//   ScpiSession     one client's IEEE 488.2 session, which runs the commands
//                   (ScpiCommands.cpp: what each header does).
// The instrument behind them is an interface (ScpiInstrument), so the window
// drives the real one and the fuzz target a fake.
#pragma once

#include "remote/ScpiErrors.h"      // IWYU pragma: export
#include "remote/ScpiInstrument.h"  // IWYU pragma: export
#include "remote/ScpiLexer.h"       // IWYU pragma: export
#include "remote/ScpiSession.h"     // IWYU pragma: export
