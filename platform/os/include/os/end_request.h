// The program's end asked from outside (a termination signal) or begun by the program itself.
// Jobs that run on their own threads look at it at their safe points (between files, between
// records, after each block read) and stop there as a cancel stops them; windows open no new
// message box once it is set. It is never cleared while the process runs, except by tests.
#pragma once

namespace os {

void RequestEnd();
bool EndRequested();
void ClearEndRequestForTesting();

}  // namespace os
