#!/usr/bin/env python3
"""Turns the library's data tables into headers and code.

Inputs (under --src):
  src/env/errors.tbl      error codes and texts
  src/env/params.tbl      the parameter table
  src/env/constants.tbl   other public constants
  src/api/operations.tbl  every exported operation of the API layers

Outputs (under --out):
  include/kalvo_constants.h  public constants
  include/kalvo_api.h        public prototypes of every export of every layer
  errors_table.inc           rows of the error table
  params_table.inc           parameter descriptors
  params_layout.h            value-block layouts and slot numbers
  api_dispatch.cpp           exported dispatchers and the local dispatch array
  api_impl_decls.h           declarations of the implementation slots
  api_slots.h                slot numbers and table sizes of the group tables
  api_catalog.inc            every export with its layer, group and slot (tests)
  api_exports.txt            every exported name (export check)
"""
import argparse
import os
import re
import sys

LAYERS = ('P', 'S', 'L')
LAYER_PREFIX = {'P': 'KLV', 'S': 'KLVS', 'L': 'KLVL'}
LAYER_BASE = {'P': 0, 'S': 12, 'L': 24}
# Types whose width depends on the layer.
# NODECB and DELNODECB are the node and delete-node callback types, whose node
# numbers are 32-bit in the plain layer and 64-bit in the other two.
LAYER_TYPES = {
    'P': {'DIM': 'int', 'NNZ': 'int', 'CNT': 'int', 'SIZE': 'int',
          'NODECB': 'KLVNODECALLBACKFUNC', 'DELNODECB': 'KLVDELETENODECALLBACKFUNC'},
    'S': {'DIM': 'int', 'NNZ': 'int', 'CNT': 'KLVLONG', 'SIZE': 'KLVLONG',
          'NODECB': 'KLVNODECALLBACKFUNC64', 'DELNODECB': 'KLVDELETENODECALLBACKFUNC64'},
    'L': {'DIM': 'int', 'NNZ': 'KLVLONG', 'CNT': 'KLVLONG', 'SIZE': 'KLVLONG',
          'NODECB': 'KLVNODECALLBACKFUNC64', 'DELNODECB': 'KLVDELETENODECALLBACKFUNC64'},
}
GROUPS = {
    'extended': 0, 'barrier': 1, 'main': 2, 'handles': 3, 'gconstr': 4,
    'mip': 5, 'network': 6, 'qp': 7, 'qcp': 8, 'distmip': 9,
}
BLOCKS = ('general', 'mip', 'barrier', 'qp', 'network', 'benders')


def read_rows(path, ncols):
    rows = []
    with open(path, encoding='utf-8') as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            parts = line.split('\t')
            if len(parts) != ncols:
                sys.exit(f'{path}:{lineno}: expected {ncols} tab-separated fields, got {len(parts)}')
            rows.append((lineno, parts))
    return rows


def c_string(s):
    out = []
    for ch in s.encode('utf-8'):
        c = chr(ch)
        if c in '"\\':
            out.append('\\' + c)
        elif 32 <= ch < 127:
            out.append(c)
        else:
            out.append('\\%03o' % ch)
    return '"' + ''.join(out) + '"'


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


# ---------------------------------------------------------------- errors
def gen_errors(src):
    rows = read_rows(os.path.join(src, 'src/env/errors.tbl'), 3)
    errors = []
    last = -1
    for lineno, (code, name, text) in rows:
        c = int(code)
        if c <= last:
            sys.exit(f'errors.tbl:{lineno}: codes must ascend')
        last = c
        errors.append((c, None if name == '-' else name, text))
    return errors


# ---------------------------------------------------------------- params
def param_block(num):
    if num in (1126, 1140):
        return 'qp'
    if num == 1042:
        return 'mip'
    if 1500 <= num <= 1599:
        return 'benders'
    if 1001 <= num <= 1999:
        return 'general'
    if 2001 <= num <= 2999:
        return 'mip'
    if 3001 <= num <= 3099:
        return 'barrier'
    if 4001 <= num <= 4099:
        return 'qp'
    if 5001 <= num <= 5099:
        return 'network'
    sys.exit(f'parameter {num}: no value block')


SHARED_SLOTS = {2212: 2062}  # parameters that share the slot of another


def gen_params(src):
    rows = read_rows(os.path.join(src, 'src/env/params.tbl'), 7)
    params = []
    last = -1
    for lineno, (num, typ, short, long_, dflt, lo, hi) in rows:
        n = int(num)
        if n <= last:
            sys.exit(f'params.tbl:{lineno}: numbers must ascend')
        last = n
        if typ not in ('int', 'long', 'double', 'string'):
            sys.exit(f'params.tbl:{lineno}: bad type {typ}')
        p = {'num': n, 'type': typ, 'short': None if short == '-' else short,
             'long': None if long_ == '-' else long_, 'flags': 0}
        if (p['short'] is None) != (p['long'] is None):
            sys.exit(f'params.tbl:{lineno}: a parameter has both names or neither')
        if p['short'] is None:
            p['flags'] |= 0x10
        elif not (p['short'].startswith('KLV_PARAM_') and p['long'].startswith('KLVPARAM_')):
            sys.exit(f'params.tbl:{lineno}: names must begin with KLV_PARAM_ and KLVPARAM_')
        if typ == 'string':
            if not (dflt.startswith('"') and dflt.endswith('"')):
                sys.exit(f'params.tbl:{lineno}: string default must be quoted')
            p['default'] = dflt[1:-1]
        else:
            def conv(v, flag):
                if v.startswith('T'):
                    if typ != 'int' or not 2147483547 <= int(v[1:]) <= 2147483552:
                        sys.exit(f'params.tbl:{lineno}: symbolic values are int sentinels '
                                 '2147483547..2147483552')
                    p['flags'] |= flag
                    return v[1:]
                return v
            if lo == 'any':
                if typ != 'double':
                    sys.exit(f'params.tbl:{lineno}: "any" range only for doubles')
                lo = hi = '0'
            p['min'] = conv(lo, 0x20)
            p['max'] = conv(hi, 0x40)
            p['default'] = conv(dflt, 0x80)
        p['block'] = param_block(n)
        params.append(p)
    for kind in ('short', 'long'):
        names = [p[kind] for p in params if p[kind]]
        if len(names) != len(set(names)):
            sys.exit(f'params.tbl: repeated {kind} name')
    # Slots per block and type.
    counts = {b: {'int': 0, 'long': 0, 'double': 0, 'string': 0} for b in BLOCKS}
    by_num = {}
    for p in params:
        if p['num'] in SHARED_SLOTS:
            continue
        p['slot'] = counts[p['block']][p['type']]
        counts[p['block']][p['type']] += 1
        by_num[p['num']] = p
    for p in params:
        if p['num'] in SHARED_SLOTS:
            other = by_num[SHARED_SLOTS[p['num']]]
            assert other['type'] == p['type'] and other['block'] == p['block']
            p['slot'] = other['slot']
    return params, counts


def num_literal(typ, v):
    if typ == 'int':
        return v
    if typ == 'long':
        if v == '-9223372036854775808':
            return '(-9223372036854775807LL - 1)'
        return v + 'LL'
    if typ == 'double':
        if re.fullmatch(r'-?\d+', v):
            return v + '.0'
        return v
    raise ValueError(typ)


# ---------------------------------------------------------------- constants
def gen_constants_file(src):
    rows = read_rows(os.path.join(src, 'src/env/constants.tbl'), 2)
    return [(name, value) for _, (name, value) in rows]


# ---------------------------------------------------------------- operations
class Op:
    pass


def split_args(sig):
    sig = sig.strip()
    if sig in ('', 'void'):
        return []
    return [a.strip() for a in sig.split(',')]


def arg_name(arg):
    if arg == '...':
        return '...'
    m = re.search(r'(\w+)\s*(\[\s*\])?$', arg)
    return m.group(1)


def expand(text, layer):
    return re.sub(r'\b(DIM|NNZ|CNT|SIZE|NODECB|DELNODECB)\b',
                  lambda m: LAYER_TYPES[layer][m.group(1)], text)


def gen_operations(src):
    rows = read_rows(os.path.join(src, 'src/api/operations.tbl'), 6)
    ops = []
    seen = set()
    for lineno, (group, name, layers, result, kind, sig) in rows:
        op = Op()
        op.lineno = lineno
        op.group = group
        op.name = name
        op.layers = tuple(layers)
        op.result = result
        op.kind = kind
        op.args = split_args(sig)
        # An argument written "null:TYPE name" is an output that the dispatcher
        # sets to null before anything else, so that it is null after a failure.
        op.nulled = [arg_name(a[len('null:'):]) for a in op.args if a.startswith('null:')]
        op.args = [a[len('null:'):] if a.startswith('null:') else a for a in op.args]
        # An argument written "status:int *name" receives the dispatcher's own
        # failure code (no environment, no slot) when it is not null.
        op.status_out = [arg_name(a[len('status:'):]) for a in op.args if a.startswith('status:')]
        op.args = [a[len('status:'):] if a.startswith('status:') else a for a in op.args]
        if group not in GROUPS and group != 'direct':
            sys.exit(f'operations.tbl:{lineno}: unknown group {group}')
        if kind not in ('env', 'envopt', 'envptr', 'channel', 'problem', 'direct'):
            sys.exit(f'operations.tbl:{lineno}: unknown kind {kind}')
        key = (group, name)
        if key in seen:
            sys.exit(f'operations.tbl:{lineno}: {name} listed twice')
        seen.add(key)
        ops.append(op)
    return ops


def result_type(op, layer):
    r = op.result
    if r in ('status', 'close'):
        return 'int'
    if r == 'count':
        return 'int'
    if r == 'double':
        return 'double'
    if r == 'void':
        return 'void'
    m = re.match(r'(value|pointer|direct):(.*)$', r)
    if not m:
        sys.exit(f'operations.tbl:{op.lineno}: bad result {r}')
    return expand(m.group(2), layer)


def exported_name(op, layer):
    prefix = LAYER_PREFIX[layer]
    if op.group == 'extended' or (op.group == 'direct' and op.name.startswith('E:')):
        return prefix + 'E' + op.name.split(':')[-1]
    return prefix + op.name.split(':')[-1]


def op_basename(op):
    return op.name.split(':')[-1]


def signature(op, layer):
    return ', '.join(expand(a, layer) for a in op.args) or 'void'


def layer_invariant(op):
    sigs = {(signature(op, l), result_type(op, l)) for l in op.layers}
    return len(sigs) == 1


def impl_name(op, layer):
    base = 'klvop_' + op_basename(op)
    if op.group == 'extended':
        base = 'klvop_E' + op_basename(op)
    if layer_invariant(op):
        return base
    return base + '_' + layer


def slot_signature(op, layer):
    """Arguments the slot receives."""
    args = [expand(a, layer) for a in op.args]
    if op.kind in ('channel', 'problem'):
        args = ['KLVENVptr env'] + args
    if args and args[-1] == '...':
        args = args[:-1] + ['va_list *ap']
    return ', '.join(args) or 'void'


def missing_env_result(op, layer):
    r = op.result
    if r == 'status':
        return 'KLVERR_NO_ENVIRONMENT'
    if r in ('close', 'count'):
        return '0'
    if r == 'double':
        return '0.0'
    if r == 'void':
        return ''
    if r.startswith('pointer:'):
        return 'nullptr'
    return '0'


def missing_slot_result(op, layer):
    r = op.result
    if r in ('status', 'close'):
        return 'KLVERR_UNSUPPORTED_OPERATION'
    return missing_env_result(op, layer)


# Group tables whose layout departs from a dense alphabetical list: the
# extended table leaves five slots empty after addsetvarunion; the handles table
# has ten slots (two empty, the four operations, four empty) and no closing
# null slot.  Group 9 (distributed MIP) is a record of four slots and a flags
# word instead of a table; group 10 a reserved record of two words; group 11
# stays null.
EMPTY_AFTER = {'extended': ('addsetvarunion', 5)}
HANDLES_LEAD, HANDLES_TAIL = 2, 4
RECORD_GROUPS = ('distmip',)


def table_layout(group, lst):
    """The slots of a group table in order: an operation or None (empty)."""
    if group == 'handles':
        return [None] * HANDLES_LEAD + list(lst) + [None] * HANDLES_TAIL
    out = []
    for o in lst:
        out.append(o)
        gap = EMPTY_AFTER.get(group)
        if gap and op_basename(o) == gap[0]:
            out.extend([None] * gap[1])
    if group not in RECORD_GROUPS:
        out.append(None)  # closing null slot
    return out


def sort_key(op):
    return op_basename(op).lower()


def gen_api(ops):
    header = []
    disp = []
    decls = []
    tables = {}  # (layer, group) -> sorted ops
    for op in ops:
        if op.kind == 'direct':
            continue
        for layer in op.layers:
            tables.setdefault((layer, op.group), []).append(op)
    slot_of = {}
    layouts = {}
    for (layer, group), lst in tables.items():
        lst.sort(key=sort_key)
        keys = [sort_key(o) for o in lst]
        if len(set(keys)) != len(keys):
            sys.exit(f'operations.tbl: two operations of group {group} differ only in letter case')
        layout = table_layout(group, lst)
        layouts[(layer, group)] = layout
        for i, o in enumerate(layout):
            if o is not None:
                slot_of[(layer, group, o.name)] = i
    # Every table of a layer has the slots of the same table of the other layers.
    for group in GROUPS:
        shapes = {tuple(o.name if o else None for o in layouts[(l, group)])
                  for l in LAYERS if (l, group) in layouts}
        if group not in RECORD_GROUPS and len(shapes) > 1:
            sys.exit(f'operations.tbl: the {group} tables of the layers differ')

    header.append('/* Generated from operations.tbl: prototypes of every exported function. */')
    header.append('#ifndef KALVO_API_H\n#define KALVO_API_H\n#include <stdarg.h>\n#ifdef __cplusplus\nextern "C" {\n#endif\n')
    for op in ops:
        for layer in op.layers:
            header.append(f'KLVAPI {result_type(op, layer)} {exported_name(op, layer)}({signature(op, layer)});')
    header.append('\n#ifdef __cplusplus\n}\n#endif\n#endif')

    decls.append('// Generated from operations.tbl: the implementation behind every slot.')
    decls.append('// An operation that is not built yet has no definition; its slot is then null.')
    decls.append('#pragma once\n#include <cstdarg>\n#include "kalvo.h"\nextern "C" {')
    declared = set()
    for op in ops:
        if op.kind == 'direct':
            continue
        for layer in op.layers:
            n = impl_name(op, layer)
            if n in declared:
                continue
            declared.add(n)
            decls.append(f'{result_type(op, layer)} {n}({slot_signature(op, layer)}) '
                         '__attribute__((weak, visibility("hidden")));')
    decls.append('}')
    # An operation whose slot types differ between the layers has one slot
    # per layer.  KLVOP_LAYERED_<name>(fn) defines them all as calls of one
    # function template (or overload set) fn with the same arguments;
    # KLVOP_LAYERED_TAGGED_<name>(fn) calls fn<layer tag> (api/frame.h), for
    # code whose checks differ by layer beyond the argument types.
    decls.append('')
    tags = {'P': 'api_layer_plain', 'S': 'api_layer_s', 'L': 'api_layer_l'}
    for op in ops:
        if op.kind == 'direct' or layer_invariant(op) or len(op.layers) < 2:
            continue
        base = impl_name(op, op.layers[0])[:-2][len('klvop_'):]
        for macro, tagged in (('KLVOP_LAYERED_', False), ('KLVOP_LAYERED_TAGGED_', True)):
            lines = [f'#define {macro}{base}(fn)']
            for layer in op.layers:
                sig = slot_signature(op, layer)
                names = ', '.join(arg_name(a) for a in sig.split(', ')) if sig != 'void' else ''
                callee = f'fn<{tags[layer]}>' if tagged else 'fn'
                lines.append(f'  {result_type(op, layer)} {impl_name(op, layer)}({sig}) '
                             f'{{ return {callee}({names}); }}')
            decls.append(' \\\n'.join(lines))

    disp.append('// Generated from operations.tbl: exported dispatchers and the local dispatch array.')
    disp.append('#include <cstdarg>\n#include "api/dispatch.h"\n#include "api_impl_decls.h"\n')
    disp.append('extern "C" {')
    for op in ops:
        if op.kind == 'direct':
            continue
        for layer in op.layers:
            rt = result_type(op, layer)
            name = exported_name(op, layer)
            index = LAYER_BASE[layer] + GROUPS[op.group]
            slot = slot_of[(layer, op.group, op.name)]
            args = [expand(a, layer) for a in op.args]
            names = [arg_name(a) for a in args]
            variadic = bool(names) and names[-1] == '...'
            if variadic:
                names = names[:-1]
            fn_t = f'{rt} (*)({slot_signature(op, layer)})'
            body = []
            miss_env = missing_env_result(op, layer)
            miss_slot = missing_slot_result(op, layer)
            ret = 'return ' if rt != 'void' else ''
            for n in op.nulled:
                body.append(f'  if ({n}) *{n} = nullptr;')
            if op.kind == 'env':
                body.append(f'  klvenv *e = api_env({names[0]});')
                call_args = names
            elif op.kind == 'envopt':
                # Works without an environment: the implementation is called directly.
                body.append(f'  klvenv *e = api_env({names[0]});')
                body.append(f'  if (!{names[0]}) {ret}{impl_name(op, layer)}({", ".join(names)});')
                call_args = names
            elif op.kind == 'envptr':
                body.append(f'  if (!{names[0]} || !*{names[0]}) return 0;')
                body.append(f'  klvenv *e = api_env(*{names[0]});')
                call_args = names
            elif op.kind == 'channel':
                body.append(f'  if (!{names[0]}) return 0;')
                body.append(f'  klvenv *e = api_env(api_channel_owner({names[0]}));')
                call_args = ['(KLVENVptr)e'] + names
            elif op.kind == 'problem':
                body.append(f'  klvenv *e = api_env(api_problem_owner({names[0]}));')
                call_args = ['(KLVENVptr)e'] + names
            if op.status_out:
                body.append('  if (!e) {')
                for n in op.status_out:
                    body.append(f'    if ({n}) *{n} = KLVERR_NO_ENVIRONMENT;')
                body.append(f'    return {miss_env};'.replace('return ;', 'return;'))
                body.append('  }')
            else:
                body.append(f'  if (!e) return {miss_env};'.replace('return ;', 'return;'))
            lookup = 'api_distmip_slot' if op.group in RECORD_GROUPS else 'api_slot'
            body.append(f'  auto f = reinterpret_cast<{fn_t}>({lookup}(e, {index}, {slot}));')
            body.append('  if (!f) {')
            for n in op.status_out:
                body.append(f'    if ({n}) *{n} = KLVERR_UNSUPPORTED_OPERATION;')
            body.append('    env_report_api_error((KLVENVptr)e, KLVERR_UNSUPPORTED_OPERATION);')
            body.append(f'    return {miss_slot};'.replace('return ;', 'return;'))
            body.append('  }')
            if variadic:
                body.append(f'  va_list ap;\n  va_start(ap, {names[-1]});')
                body.append(f'  {rt + " r = " if rt != "void" else ""}f({", ".join(call_args + ["&ap"])});')
                body.append('  va_end(ap);')
                if rt != 'void':
                    body.append('  return r;')
            else:
                body.append(f'  {ret}f({", ".join(call_args)});')
            disp.append(f'KLVAPI {rt} {name}({signature(op, layer)}) {{')
            disp.extend(body)
            disp.append('}')
    disp.append('}  // extern "C"\n')

    def entry(o, layer):
        return 'nullptr' if o is None else f'reinterpret_cast<api_fn>(&{impl_name(o, layer)})'

    # Tables.
    for layer in LAYERS:
        for group in GROUPS:
            layout = layouts.get((layer, group))
            if not layout or group in RECORD_GROUPS:
                continue
            entries = ', '.join(entry(o, layer) for o in layout)
            disp.append(f'static const api_fn table_{layer}_{group}[] = {{{entries}}};')
    # The built-in distributed-MIP table (flags 0) and the constant record (flags
    # 1: use the built-in table) that stands at group 9 of every layer.
    dm = layouts.get(('S', 'distmip'), [])
    if len(dm) > API_DISTMIP_SLOTS:
        sys.exit('operations.tbl: too many distributed-MIP operations')
    dm_entries = [entry(o, 'S') for o in dm] + ['nullptr'] * (API_DISTMIP_SLOTS - len(dm))
    disp.append(f'const api_distmip_table distmip_local_table = {{{{{", ".join(dm_entries)}}}, 0}};')
    disp.append('const api_distmip_table api_distmip_record = {{nullptr, nullptr, nullptr, nullptr}, 1};')
    disp.append('const uint64_t api_reserved_record[2] = {0, 1};')
    disp.append('const api_dispatch_array api_local_array = {{')
    for layer in LAYERS:
        for group, g in sorted(GROUPS.items(), key=lambda kv: kv[1]):
            if group in RECORD_GROUPS:
                disp.append('  reinterpret_cast<const api_fn *>(&api_distmip_record),  '
                            f'// {layer} {group}')
                continue
            has = (layer, group) in layouts
            disp.append(f'  {"table_" + layer + "_" + group if has else "nullptr"},  // {layer} {group}')
        disp.append(f'  reinterpret_cast<const api_fn *>(api_reserved_record),  // {layer} reserved')
        disp.append(f'  nullptr,  // {layer} reserved')
    disp.append('}};')

    slots = ['// Generated from operations.tbl: slot numbers within each group table.', '#pragma once']
    for (layer, group, name), i in sorted(slot_of.items()):
        if layer == 'P' or (layer == 'S' and group in RECORD_GROUPS):
            slots.append(f'constexpr int API_SLOT_{group}_{name.split(":")[-1]} = {i};')
    for group in GROUPS:
        n = max((len(layouts[(l, group)]) for l in LAYERS if (l, group) in layouts), default=0)
        slots.append(f'constexpr int API_TABLE_SIZE_{group} = {n};')

    # Catalog of every export, for the interface tests.
    kinds = {'env': 0, 'envopt': 1, 'envptr': 2, 'channel': 3, 'problem': 4, 'direct': 5}
    def result_code(op):
        r = op.result
        for i, k in enumerate(('status', 'value', 'pointer', 'double', 'close', 'count', 'direct', 'void')):
            if r == k or r.startswith(k + ':'):
                return i
        return -1
    cat = ['// Generated from operations.tbl: every exported name with its layer, group,',
           '// slot, operation name, environment kind and result kind (direct exports have',
           '// group -1 and slot -1).']
    for op in ops:
        for layer in op.layers:
            if op.kind == 'direct':
                g, sl = -1, -1
            else:
                g, sl = GROUPS[op.group], slot_of[(layer, op.group, op.name)]
            cat.append(f'{{"{exported_name(op, layer)}", {LAYER_BASE[layer]}, {g}, {sl}, '
                       f'"{op_basename(op)}", {kinds[op.kind]}, {result_code(op)}}},')
    names = []
    for op in ops:
        for layer in op.layers:
            names.append(f'{exported_name(op, layer)} {"direct" if op.kind == "direct" else "dispatched"}')
    return ('\n'.join(header) + '\n', '\n'.join(disp) + '\n', '\n'.join(decls) + '\n',
            '\n'.join(slots) + '\n', '\n'.join(cat) + '\n', '\n'.join(names) + '\n')


API_DISTMIP_SLOTS = 4


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--src', required=True)
    ap.add_argument('--out', required=True)
    a = ap.parse_args()
    errors = gen_errors(a.src)
    params, counts = gen_params(a.src)
    consts = gen_constants_file(a.src)
    ops = gen_operations(a.src)

    h = ['/* Generated from the library tables: public constants. */',
         '#ifndef KALVO_CONSTANTS_H', '#define KALVO_CONSTANTS_H', '']
    h.append('/* Error codes. */')
    for c, n, _ in errors:
        if n:
            h.append(f'#define {n} {c}')
    h.append('\n/* Parameters by short and long name. */')
    for p in params:
        if p['short']:
            h.append(f'#define {p["short"]} {p["num"]}')
    for p in params:
        if p['long']:
            h.append(f'#define {p["long"]} {p["num"]}')
    h.append('\n/* Other constants. */')
    for n, v in consts:
        h.append(f'#define {n} {v}')
    h.append('\n#endif')
    write_if_changed(os.path.join(a.out, 'include/kalvo_constants.h'), '\n'.join(h) + '\n')

    e = ['// Generated from errors.tbl.']
    for c, n, t in errors:
        e.append(f'{{{c}, {c_string(t)}}},')
    write_if_changed(os.path.join(a.out, 'errors_table.inc'), '\n'.join(e) + '\n')

    lay = ['// Generated from params.tbl: value-block layouts.', '#pragma once', '#include <cstdint>', '']
    for b in BLOCKS:
        c = counts[b]
        lay.append(f'struct param_values_{b} {{')
        lay.append(f'  int32_t i[{max(c["int"], 1)}];')
        lay.append(f'  int64_t l[{max(c["long"], 1)}];')
        lay.append(f'  double d[{max(c["double"], 1)}];')
        lay.append(f'  char s[{max(c["string"], 1)}][512];')
        lay.append('};')
    lay.append(f'constexpr int PARAM_TABLE_SIZE = {len(params)};')
    lay.append(f'constexpr int PARAM_PUBLIC_COUNT = {sum(1 for p in params if p["short"])};')
    write_if_changed(os.path.join(a.out, 'params_layout.h'), '\n'.join(lay) + '\n')

    t = ['// Generated from params.tbl: the descriptor table (ascending by number) and the',
         '// two name indexes of the public parameters (strcmp order of the short and the',
         '// long names).  Included once, by the parameter module.',
         'const param_desc param_table[PARAM_TABLE_SIZE] = {']
    for p in params:
        typ = p['type']
        code = {'int': 1, 'double': 2, 'string': 3, 'long': 4}[typ]
        sh = f'"{p["short"]}"' if p['short'] else 'nullptr'
        lo = f'"{p["long"]}"' if p['long'] else 'nullptr'
        blk = 'PARAM_BLOCK_' + p['block'].upper()
        if typ == 'string':
            vals = f'0, 0, 0, 0, 0, 0, 0.0, 0.0, 0.0, {c_string(p["default"])}'
        elif typ == 'int':
            vals = f'{p["min"]}, {p["max"]}, {p["default"]}, 0, 0, 0, 0.0, 0.0, 0.0, nullptr'
        elif typ == 'long':
            vals = (f'0, 0, 0, {num_literal("long", p["min"])}, {num_literal("long", p["max"])}, '
                    f'{num_literal("long", p["default"])}, 0.0, 0.0, 0.0, nullptr')
        else:
            vals = (f'0, 0, 0, 0, 0, 0, {num_literal("double", p["min"])}, '
                    f'{num_literal("double", p["max"])}, {num_literal("double", p["default"])}, nullptr')
        t.append(f'  {{{p["num"]}, {code | p["flags"]}, {blk}, {p["slot"]}, {sh}, {lo}, &param_methods_{typ}, {vals}}},')
    t.append('};')
    index_of = {p['num']: i for i, p in enumerate(params)}
    public = [p for p in params if p['short']]
    for kind in ('short', 'long'):
        # Byte order of the UTF-8 names is the order of strcmp.
        order = sorted(public, key=lambda p: p[kind].encode('utf-8'))
        t.append(f'const param_desc *const param_by_{kind}[PARAM_PUBLIC_COUNT] = {{')
        for p in order:
            t.append(f'  &param_table[{index_of[p["num"]]}],  // {p[kind]}')
        t.append('};')
    write_if_changed(os.path.join(a.out, 'params_table.inc'), '\n'.join(t) + '\n')

    api_h, disp, decls, slots, catalog, names = gen_api(ops)
    write_if_changed(os.path.join(a.out, 'api_slots.h'), slots)
    write_if_changed(os.path.join(a.out, 'api_catalog.inc'), catalog)
    write_if_changed(os.path.join(a.out, 'api_exports.txt'), names)
    write_if_changed(os.path.join(a.out, 'include/kalvo_api.h'), api_h)
    write_if_changed(os.path.join(a.out, 'api_dispatch.cpp'), disp)
    write_if_changed(os.path.join(a.out, 'api_impl_decls.h'), decls)


if __name__ == '__main__':
    main()
