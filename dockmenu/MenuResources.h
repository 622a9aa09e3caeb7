// The tray program's built-in resources (menu layouts and their
// translations) live in this static library: call this once before reading
// them, from the program's main or a test.
#pragma once

void InitDockmenuResources();
