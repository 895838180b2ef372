# SPDX-License-Identifier: GPL-3.0-or-later
# The sources of the SCPI command language, for its library and for the fuzz
# target, which builds them on its own.
set(LFGEN_SCPI_PARSER_SOURCES
  ScpiParser.h
  ScpiErrors.h ScpiErrors.cpp
  ScpiLexer.h ScpiLexer.cpp
  ScpiTree.h ScpiTree.cpp
  ScpiParameters.h ScpiParameters.cpp
  ScpiKinds.h ScpiKinds.cpp
  ScpiLevel.h ScpiLevel.cpp
  ScpiInstrument.h
  ScpiSession.h ScpiSession.cpp ScpiCommands.cpp)
