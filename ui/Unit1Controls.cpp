// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's handlers: frequency, level and gain, signal kind and sweep.
#include "Unit1.h"

void TForm1::ConnectOperatorHandlers() {}
