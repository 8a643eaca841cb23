#pragma once
// Per-program bandwidth record, built and filled by the basic information
// view; the analyser only owns the records. Stand-in until that view exists.

class CProgramListNode {};
