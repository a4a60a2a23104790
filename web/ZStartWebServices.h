// Installs the web subsystem's members of every framework made from here on:
// the web-integration manager. The viewer manager stays what was installed before.
#pragma once

void ZStartWebServices();
void ZStopWebServices();
