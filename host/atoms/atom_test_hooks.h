// Failures of the atom-container calls on demand, for tests.
#pragma once

// The count-th call from now (1: the next) of VYInsertChild, VYInsertChildren and VYCopyAtom
// fails with kErrMemFull and changes nothing; the calls before and after it run as usual. 0 turns
// it off. Process-wide: a test that sets it clears it before it ends.
void VYSetAtomTestFailingCall(int count);
