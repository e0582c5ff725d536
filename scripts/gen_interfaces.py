#!/usr/bin/env python3
"""Writes the interface headers from the selector tables in host/interfaces/tables/.

Each table (one per component type) lists every selector of the type once; this script
writes, for each, the named selector constant, its type in namespace `selectors` (number,
parameter types, result type, layout word: see host/components/selector_interface.h) and
its one-line call wrapper.

    scripts/gen_interfaces.py           rewrite every generated header
    scripts/gen_interfaces.py --check   exit 1 and name each header that is out of date

The table format, one item per line:

    # text                  a note in the table only
    // text                 copied into the header: before the first section or selector it
                            heads the file; otherwise it stands above the next wrapper
                            (or, before a section line, above that section)
    header PATH             the header to write (from the repository root)
    constants PATH          optional: write the constants into this header instead
    include PATH            an include of the header, in this order
    instance TYPE NAME      the first parameter of every wrapper
    section TEXT            a heading, "// ---- TEXT ----", over constants and wrappers
    NUMBER NAME(TYPE name, ...) [-> RESULT] [layout=WORD] [wrapper=NAME|none]
                            a selector: constant kNAMESelect, type selectors::NAME, wrapper
                            NAME (or the one given; none when the host defines it itself);
                            RESULT defaults to VYStatus; a layout word is given only
                            where the interface's definition states one
    NUMBER NAME             a selector the type reserves whose parameters are not used
                            here: its constant only
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
TABLES = os.path.join(ROOT, 'host', 'interfaces', 'tables')
WIDTH = 110


class Selector:
    def __init__(self, number, name, params, result, layout, wrapper, doc, section, line):
        self.number = number
        self.name = name
        self.params = params  # list of (type, name), or None for a reserved number
        self.result = result
        self.layout = layout
        self.wrapper = wrapper
        self.doc = doc
        self.section = section
        self.line = line

    @property
    def constant(self):
        return f'k{self.name}Select'


class Table:
    def __init__(self, path):
        self.path = path
        self.header = None
        self.constants = None
        self.includes = []
        self.instance = None
        self.file_doc = []
        self.sections = []  # (title, doc lines)
        self.selectors = []


def fail(path, line, message):
    sys.exit(f'{os.path.relpath(path, ROOT)}:{line}: {message}')


def split_params(text):
    """Splits a parameter list at top-level commas."""
    parts, depth, cur = [], 0, ''
    for ch in text:
        if ch in '(<[':
            depth += 1
        elif ch in ')>]':
            depth -= 1
        if ch == ',' and depth == 0:
            parts.append(cur.strip())
            cur = ''
        else:
            cur += ch
    if cur.strip():
        parts.append(cur.strip())
    return parts


def parse_param(path, line, text):
    m = re.fullmatch(r'(.*?[\w*&\s])\s*\b([A-Za-z_]\w*)', text)
    if not m or not m.group(1).strip():
        fail(path, line, f'a parameter is a type and a name: "{text}"')
    return ' '.join(m.group(1).split()), m.group(2)


SELECTOR = re.compile(r'(-?(?:0x[0-9A-Fa-f]+|\d+))\s+([A-Za-z_]\w*)(?:\((.*)\))?\s*(.*)')


def parse(path):
    table = Table(path)
    pending_doc = []
    section = None
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    for lineno, raw in enumerate(lines, 1):
        text = raw.strip()
        if not text or text.startswith('#'):
            continue
        if text.startswith('//'):
            pending_doc.append(text)
            continue
        word, _, rest = text.partition(' ')
        rest = rest.strip()
        if word == 'header':
            table.header = rest
        elif word == 'constants':
            table.constants = rest
        elif word == 'include':
            table.includes.append(rest)
        elif word == 'instance':
            table.instance = parse_param(path, lineno, rest)
        elif word == 'section':
            if not table.sections and not table.selectors:
                table.file_doc, pending_doc = pending_doc, []
            table.sections.append((rest, pending_doc))
            pending_doc = []
            section = len(table.sections) - 1
        else:
            m = SELECTOR.fullmatch(text)
            if not m:
                fail(path, lineno, f'not a table line: "{text}"')
            if not table.sections and not table.selectors:
                table.file_doc, pending_doc = pending_doc, []
            number = int(m.group(1), 0)
            if not -0x8000 <= number <= 0x7FFF:
                fail(path, lineno, 'a selector is a signed 16-bit number')
            params = None
            if m.group(3) is not None:
                params = [parse_param(path, lineno, p) for p in split_params(m.group(3))]
            options = m.group(4).strip()
            result, layout, wrapper = 'VYStatus', None, m.group(2)
            rm = re.match(r'->\s*([\w:]+(?:\s*\*)?)\s*(.*)', options)
            if rm:
                result, options = rm.group(1), rm.group(2)
            for option in options.split():
                key, _, value = option.partition('=')
                if key == 'layout':
                    layout = int(value, 0)
                elif key == 'wrapper':
                    wrapper = None if value == 'none' else value
                else:
                    fail(path, lineno, f'unknown option "{option}"')
            if params is None and (layout is not None or rm):
                fail(path, lineno, 'a reserved number has no parameters, result or layout word')
            table.selectors.append(
                Selector(number, m.group(2), params, result, layout, wrapper, pending_doc, section, lineno))
            pending_doc = []
    if not table.header or not table.instance:
        fail(path, 1, 'a table names its header and its instance parameter')
    seen_numbers, seen_names = {}, {}
    for s in table.selectors:
        if s.number in seen_numbers:
            fail(path, s.line, f'selector {s.number:#x} is listed twice (also line {seen_numbers[s.number]})')
        if s.name in seen_names:
            fail(path, s.line, f'{s.name} is listed twice (also line {seen_names[s.name]})')
        seen_numbers[s.number] = s.line
        seen_names[s.name] = s.line
    return table


def number_text(n):
    return str(n) if n < 0 else f'0x{n:02x}'


def wrap_call(head, items, tail, indent=0):
    """head + items joined by ', ' + tail, bin-packed under WIDTH, continuation lines
    aligned after the head (or indented four when the head is too long for that)."""
    pad = ' ' * indent
    one = pad + head + ', '.join(items) + tail
    if len(one) <= WIDTH:
        return [one]
    column = indent + len(head)
    if items and column + max(len(i) for i in items) + 2 > WIDTH:
        lines = [pad + head.rstrip()]
        column = indent + 4
        cur = ' ' * column
        first = True
    else:
        lines = []
        cur = pad + head
        first = True
    for i, item in enumerate(items):
        piece = item + (', ' if i + 1 < len(items) else tail)
        if not first and len(cur) + len(piece.rstrip()) > WIDTH:
            lines.append(cur.rstrip())
            cur = ' ' * column
        cur += piece
        first = False
    lines.append(cur.rstrip())
    return lines


def signature_text(s):
    return f'{s.result}({", ".join(t for t, _ in s.params)})'


def interface_lines(s):
    base_args = [s.constant, signature_text(s)]
    if s.layout is not None:
        base_args.append(f'0x{s.layout:X}')
    one = f'struct {s.name} : SelectorInterface<{", ".join(base_args)}> {{}};'
    if len(one) <= WIDTH:
        return [one]
    out = [f'struct {s.name}']
    two = f'    : SelectorInterface<{", ".join(base_args)}> {{}};'
    if len(two) <= WIDTH:
        return out + [two]
    head = '    : SelectorInterface<'
    types = [t for t, _ in s.params]
    lines = [head + s.constant + ',']
    column = len(head)
    sig_head = ' ' * column + s.result + '('
    tail = ')' + (f', 0x{s.layout:X}' if s.layout is not None else '') + '> {};'
    if not types:
        lines.append(sig_head + tail)
    else:
        lines += wrap_call(sig_head, types, tail)
    return out + lines


def wrapper_lines(table, s):
    itype, iname = table.instance
    params = [f'{itype} {iname}'] + [f'{t} {n}' for t, n in s.params]
    out = list(s.doc)
    out += wrap_call(f'inline {s.result} {s.wrapper}(', params, ') {')
    out += wrap_call('return CallComponent(', [iname, s.constant] + [n for _, n in s.params], ');', 4)
    out.append('}')
    return out


def generated_note(table):
    return (f'// Generated by scripts/gen_interfaces.py from {os.path.relpath(table.path, ROOT)}; '
            'edit the table instead.')


def by_section(table):
    """Selectors grouped by section, in table order: (section index or None, [selectors])."""
    groups = []
    for s in table.selectors:
        if not groups or groups[-1][0] != s.section:
            groups.append((s.section, []))
        groups[-1][1].append(s)
    return groups


def section_heading(table, index, with_doc):
    title, doc = table.sections[index]
    return (list(doc) if with_doc else []) + [f'// ---- {title} ----']


def constants_block(table, with_headings):
    out = []
    for index, group in by_section(table):
        if with_headings and index is not None:
            if out:
                out.append('')
            out += section_heading(table, index, True)
        for s in group:
            out.append(f'inline constexpr SInt16 {s.constant} = {number_text(s.number)};')
    return out


def render_constants_header(table):
    out = [generated_note(table), '// clang-format off']
    out.append('// The selector numbers of the standard calls, where the component manager can reach them.')
    out += ['#pragma once', '', '#include "host/core/types.h"', '']
    out += constants_block(table, True)
    out += ['// clang-format on', '']
    return '\n'.join(out)


def render_header(table):
    out = [generated_note(table), '// clang-format off']
    out += table.file_doc
    out += ['#pragma once', '']
    includes = ['host/components/components.h', 'host/components/selector_interface.h']
    if table.constants:
        includes.append(table.constants)
    includes += [i for i in table.includes if i not in includes]
    out += [f'#include "{i}"' for i in sorted(includes)]
    out.append('')
    if not table.constants:
        out += constants_block(table, True)
        out.append('')
    typed = [s for s in table.selectors if s.params is not None]
    out.append('// Each selector as a type, for the rows of selector tables (host/components/dispatch.h).')
    out.append('namespace selectors {')
    for s in table.selectors:
        if s.params is None:
            out.append(f'struct {s.name} : SelectorNumber<{s.constant}> {{}};')
        else:
            out += interface_lines(s)
    out.append('}  // namespace selectors')
    out.append('')
    wrapped = [s for s in typed if s.wrapper]
    last_section = None
    for s in wrapped:
        if s.section != last_section and s.section is not None:
            out.append('')
            out += section_heading(table, s.section, table.constants is not None)
            last_section = s.section
        out += wrapper_lines(table, s)
    out += ['// clang-format on', '']
    return '\n'.join(out)


def outputs():
    files = {}
    for name in sorted(os.listdir(TABLES)):
        if not name.endswith('.tbl'):
            continue
        table = parse(os.path.join(TABLES, name))
        files[table.header] = render_header(table)
        if table.constants:
            files[table.constants] = render_constants_header(table)
    return files


def main():
    check = '--check' in sys.argv[1:]
    stale = []
    for rel, text in outputs().items():
        path = os.path.join(ROOT, rel)
        old = None
        if os.path.exists(path):
            with open(path, encoding='utf-8') as f:
                old = f.read()
        if old == text:
            continue
        if check:
            stale.append(rel)
        else:
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
    for rel in stale:
        print(f'{rel} is not what its table gives; run scripts/gen_interfaces.py')
    return 1 if stale else 0


if __name__ == '__main__':
    sys.exit(main())
