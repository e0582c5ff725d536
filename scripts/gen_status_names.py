#!/usr/bin/env python3
# Regenerates host/core/status.cpp (the readable names of the status codes) from host/core/status.h.
# Run it after adding a code; then clang-format host/core/status.cpp.
import os
HERE = os.path.dirname(os.path.abspath(__file__))
import re
s=open(HERE + '/../host/core/status.h').read()
rows=[];seen=set()
for m in re.finditer(r'inline constexpr VYStatus (\w+) =\s*([^;]+);(?:[ \t]*//[ \t]*(.*))?',s):
    name,val,com=m.groups()
    if name in seen: continue
    seen.add(name)
    base = name[4:] if name.startswith('kErr') else name[7:] if name.startswith('kStatus') else name
    # A code's other meanings ("also: ...") are for the reader of the header: a message names
    # the one meaning, or the caller says what the code means in its case.
    com = re.sub(r'\s*\(?also:[^)]*\)?\s*$', '', com or '').strip()
    desc = com if com else re.sub(r'(?<!^)(?=[A-Z])',' ',base).lower()
    if name=='kErrNone': desc='no error'
    rows.append((name,desc.replace('"','\\"')))
out='''// Generated from host/core/status.h by scripts/gen_status_names.py: one row per named code (first name wins).
#include "host/core/status.h"

namespace {
struct StatusRow {
    VYStatus code;
    const char* name;
};
constexpr StatusRow kStatusRows[] = {
'''
for n,d in rows: out+=f'    {{{n}, "{d}"}},\n'
out+='''};
}  // namespace

const char* StatusName(VYStatus err) {
    for (const StatusRow& row : kStatusRows) {
        if (row.code == err) return row.name;
    }
    return "unknown status";
}
'''
open(HERE + '/../host/core/status.cpp', 'w').write(out)
