#!/usr/bin/env python3
"""LALR(1) table generator for the grammar files of the library.

Reads one grammar file and writes a C++ include file with the parse tables.

Grammar file format:
  # comment to the end of the line
  %token NAME CODE       a terminal and its token code (codes 258 and up)
  %start SYMBOL          the start symbol
  %expect N              the number of shift/reduce conflicts expected
  %prefix PFX            prefix of the generated names (default "lpg")
  lhs : alt | alt ;      rules; an alternative is a sequence of symbols, may be
                         empty, and may carry action tags "{tag}"; a tag at the
                         end is the rule's action, a tag in the middle makes an
                         empty nonterminal "$@N" whose rule runs that action.

Method: LR(0) item sets of the augmented grammar ($accept -> start $end),
then LALR(1) lookaheads by spontaneous generation and propagation over the
kernel items (Aho, Sethi, Ullman, algorithm 4.13).  Shift/reduce conflicts are
resolved by shifting, reduce/reduce conflicts by the earlier rule; both are
reported.  A shift/reduce conflict counts once per state, whatever the number
of terminals it involves; a count other than %expect, or any reduce/reduce
conflict, is an error.

In the tables, a state reduces by a default rule (its most frequent reduction)
on every terminal that it does not shift; a state whose only action is one
reduction needs no lookahead token.
"""
import argparse
import os
import re
import sys

END, ERROR, UNDEF = "$end", "error", "$undefined"


class Grammar:
    def __init__(self):
        self.terms = [END, ERROR, UNDEF]
        self.codes = {END: 0, ERROR: 256, UNDEF: 257}
        self.nonterms = ["$accept"]
        self.rules = []  # (lhs, [rhs symbols], action tag or None)
        self.start = None
        self.expect = 0
        self.prefix = "lpg"


def fail(msg):
    sys.stderr.write("gen_lalr: " + msg + "\n")
    sys.exit(1)


def read_grammar(path):
    g = Grammar()
    text = open(path, encoding="ascii").read()
    text = re.sub(r"#[^\n]*", "", text)
    body = []
    for line in text.split("\n"):
        s = line.strip()
        if s.startswith("%"):
            parts = s.split()
            if parts[0] == "%token" and len(parts) == 3:
                g.terms.append(parts[1])
                g.codes[parts[1]] = int(parts[2])
            elif parts[0] == "%start" and len(parts) == 2:
                g.start = parts[1]
            elif parts[0] == "%expect" and len(parts) == 2:
                g.expect = int(parts[1])
            elif parts[0] == "%prefix" and len(parts) == 2:
                g.prefix = parts[1]
            else:
                fail("bad directive: " + s)
        else:
            body.append(line)
    tokens = re.findall(r"\{[A-Za-z_0-9]+\}|[A-Za-z_][A-Za-z_0-9]*|:|\||;", "\n".join(body))
    # First pass: the nonterminals in order of their first rule.
    raw = []
    i = 0
    while i < len(tokens):
        lhs = tokens[i]
        if i + 1 >= len(tokens) or tokens[i + 1] != ":":
            fail("expected ':' after " + lhs)
        i += 2
        alts = [[]]
        while i < len(tokens) and tokens[i] != ";":
            if tokens[i] == "|":
                alts.append([])
            else:
                alts[-1].append(tokens[i])
            i += 1
        if i >= len(tokens):
            fail("missing ';' after the rules of " + lhs)
        i += 1
        raw.append((lhs, alts))
    lhs_names = []
    for lhs, _ in raw:
        if lhs in g.terms:
            fail(lhs + " is a token")
        if lhs not in lhs_names:
            lhs_names.append(lhs)
    if g.start is None:
        g.start = lhs_names[0]
    g.rules.append(("$accept", [g.start, END], None))
    mid = 0
    pending_nonterms = []
    for lhs, alts in raw:
        if lhs not in g.nonterms:
            g.nonterms.append(lhs)
        for alt in alts:
            rhs = []
            action = None
            for k, sym in enumerate(alt):
                if sym.startswith("{"):
                    tag = sym[1:-1]
                    if k == len(alt) - 1:
                        action = tag
                    else:
                        mid += 1
                        name = "$@%d" % mid
                        g.nonterms.append(name)
                        g.rules.append((name, [], tag))
                        rhs.append(name)
                else:
                    if sym not in g.terms and sym not in lhs_names:
                        fail("undefined symbol " + sym)
                    rhs.append(sym)
            g.rules.append((lhs, rhs, action))
    for nt in g.nonterms:
        if nt != "$accept" and not nt.startswith("$@") and nt not in lhs_names:
            fail("no rule for " + nt)
    return g


def analyse(g):
    nts = set(g.nonterms)
    nullable = set()
    changed = True
    while changed:
        changed = False
        for lhs, rhs, _ in g.rules:
            if lhs not in nullable and all(s in nullable for s in rhs):
                nullable.add(lhs)
                changed = True
    first = {nt: set() for nt in g.nonterms}
    changed = True
    while changed:
        changed = False
        for lhs, rhs, _ in g.rules:
            for s in rhs:
                add = first[s] if s in nts else {s}
                if not add <= first[lhs]:
                    first[lhs] |= add
                    changed = True
                if s not in nullable:
                    break
    return nullable, first


def build(g):
    nts = set(g.nonterms)
    nullable, first = analyse(g)
    by_lhs = {nt: [] for nt in g.nonterms}
    for r, (lhs, _, _) in enumerate(g.rules):
        by_lhs[lhs].append(r)

    def closure0(kernel):
        items = list(kernel)
        seen = set(items)
        k = 0
        while k < len(items):
            r, d = items[k]
            k += 1
            rhs = g.rules[r][1]
            if d < len(rhs) and rhs[d] in nts:
                for r2 in by_lhs[rhs[d]]:
                    if (r2, 0) not in seen:
                        seen.add((r2, 0))
                        items.append((r2, 0))
        return items

    # LR(0) collection, states numbered in the order they are found.
    order = g.terms + g.nonterms
    rank = {s: i for i, s in enumerate(order)}
    states = [((0, 0),)]
    index = {states[0]: 0}
    trans = []
    k = 0
    while k < len(states):
        items = closure0(states[k])
        nxt = {}
        for r, d in items:
            rhs = g.rules[r][1]
            if d < len(rhs):
                nxt.setdefault(rhs[d], []).append((r, d + 1))
        t = {}
        for sym in sorted(nxt, key=lambda s: rank[s]):
            ker = tuple(sorted(set(nxt[sym])))
            if ker not in index:
                index[ker] = len(states)
                states.append(ker)
            t[sym] = index[ker]
        trans.append(t)
        k += 1

    def first_of(seq, la):
        out = set()
        for s in seq:
            if s in nts:
                out |= first[s]
                if s not in nullable:
                    return out
            else:
                out.add(s)
                return out
        out.add(la)
        return out

    def closure1(kernel_las):
        # kernel_las: {(r, d): set of lookaheads}; returns the LR(1) closure.
        las = {it: set(v) for it, v in kernel_las.items()}
        work = list(las)
        while work:
            r, d = work.pop()
            rhs = g.rules[r][1]
            if d < len(rhs) and rhs[d] in nts:
                for la in list(las[(r, d)]):
                    f = first_of(rhs[d + 1:], la)
                    for r2 in by_lhs[rhs[d]]:
                        cur = las.setdefault((r2, 0), set())
                        if not f <= cur:
                            cur |= f
                            work.append((r2, 0))
        return las

    # Lookaheads of the kernel items: spontaneous ones and propagation links.
    LA = [{it: set() for it in ker} for ker in states]
    LA[0][(0, 0)].add(END)  # the start item; $end stands in its rule
    links = {}
    for s, ker in enumerate(states):
        for it in ker:
            c = closure1({it: {"#"}})
            for (r, d), las in c.items():
                rhs = g.rules[r][1]
                if d >= len(rhs):
                    continue
                target = (trans[s][rhs[d]], (r, d + 1))
                for la in las:
                    if la == "#":
                        links.setdefault((s, it), []).append(target)
                    else:
                        LA[target[0]][target[1]].add(la)
    changed = True
    while changed:
        changed = False
        for (s, it), targets in links.items():
            src = LA[s][it]
            for t, it2 in targets:
                if not src <= LA[t][it2]:
                    LA[t][it2] |= src
                    changed = True

    nterm = len(g.terms)
    tindex = {t: i for i, t in enumerate(g.terms)}
    action = []
    defred = []
    needs = []
    sr = rr = 0
    sr_states = set()
    final = trans[trans[0][g.start]][END]
    report = []
    for s in range(len(states)):
        row = [0] * nterm
        c = closure1(LA[s]) if s != final else {}
        reds = {}
        for (r, d), las in c.items():
            if d == len(g.rules[r][1]) and r != 0:
                for la in las:
                    if la == "#":
                        continue
                    reds.setdefault(la, []).append(r)
        shifts = {sym: st for sym, st in trans[s].items() if sym not in nts}
        for sym, st in shifts.items():
            row[tindex[sym]] = st + 1
        count = {}
        for la, rs in reds.items():
            rs = sorted(set(rs))
            if len(rs) > 1:
                rr += len(rs) - 1
                report.append("state %d: reduce/reduce conflict on %s" % (s, la))
            if la in shifts:
                sr += 1
                sr_states.add(s)
                report.append("state %d: shift/reduce conflict on %s (shift)" % (s, la))
                continue
            row[tindex[la]] = -(rs[0] + 1)
            count[rs[0]] = count.get(rs[0], 0) + 1
        dr = 0
        if count:
            best = max(count.items(), key=lambda kv: (kv[1], -kv[0]))[0]
            dr = best + 1
            for t in range(nterm):
                if row[t] == 0 and t != tindex[ERROR]:
                    row[t] = -dr
        action.append(row)
        defred.append(dr)
        needs.append(1 if shifts or len(count) > 1 else 0)
    goto = []
    for s in range(len(states)):
        goto.append([trans[s].get(nt, -1) for nt in g.nonterms])
    return states, action, defred, needs, goto, final, (len(sr_states), sr), rr, report


def emit(g, out, built, src_name):
    states, action, defred, needs, goto, final, sr, rr, _ = built
    p = g.prefix
    P = p.upper()
    w = []
    w.append("// Generated by tools/gen_lalr.py from %s; do not edit." % src_name)
    w.append("// LALR(1) tables: %d states, %d rules, %d nonterminals, %d terminals." %
             (len(states), len(g.rules), len(g.nonterms), len(g.terms)))
    w.append("#pragma once")
    w.append("#include <cstdint>")
    w.append("")
    w.append("constexpr int %s_NSTATES = %d;" % (P, len(states)))
    w.append("constexpr int %s_NRULES = %d;" % (P, len(g.rules)))
    w.append("constexpr int %s_NNONTERMS = %d;" % (P, len(g.nonterms)))
    w.append("constexpr int %s_NTERMS = %d;" % (P, len(g.terms)))
    w.append("// States with a shift/reduce conflict, and the terminals they conflict on.")
    w.append("constexpr int %s_SR_CONFLICTS = %d;" % (P, sr[0]))
    w.append("constexpr int %s_SR_CONFLICT_TOKENS = %d;" % (P, sr[1]))
    w.append("constexpr int %s_RR_CONFLICTS = %d;" % (P, rr))
    w.append("constexpr int %s_FINAL_STATE = %d;" % (P, final))
    maxcode = max(g.codes.values())
    w.append("constexpr int %s_MAX_TOKEN_CODE = %d;" % (P, maxcode))
    w.append("constexpr int %s_UNDEFINED_TERM = 2;" % P)
    tags = []
    for _, _, a in g.rules:
        if a and a not in tags:
            tags.append(a)
    w.append("")
    w.append("enum %s_rule_action : uint8_t {" % p)
    w.append("  %sA_NONE = 0," % P)
    for t in tags:
        w.append("  %sA_%s," % (P, t.upper()))
    w.append("};")
    w.append("")
    # Nonterminal numbers, for the actions that look at a symbol.
    w.append("enum %s_nonterminal : int {" % p)
    for i, nt in enumerate(g.nonterms):
        if not nt.startswith("$"):
            w.append("  %sN_%s = %d," % (P, nt, i))
    w.append("};")
    w.append("")

    def arr(ctype, name, vals, per=16):
        w.append("static constexpr %s %s[%d] = {" % (ctype, name, len(vals)))
        for k in range(0, len(vals), per):
            w.append("    " + ", ".join(str(v) for v in vals[k:k + per]) + ",")
        w.append("};")

    tr = [2] * (maxcode + 1)
    for i, t in enumerate(g.terms):
        tr[g.codes[t]] = i
    arr("uint8_t", "%s_translate" % p, tr, 24)
    w.append("// Per state and terminal: s + 1 shifts to state s, -(r + 1) reduces by")
    w.append("// rule r, 0 is a syntax error.")
    w.append("static const int16_t %s_action[%d][%d] = {" % (p, len(states), len(g.terms)))
    for row in action:
        w.append("    {" + ", ".join(str(v) for v in row) + "},")
    w.append("};")
    w.append("// Per state and nonterminal: the state after it, or -1.")
    w.append("static const int16_t %s_goto[%d][%d] = {" % (p, len(states), len(g.nonterms)))
    for row in goto:
        w.append("    {" + ", ".join(str(v) for v in row) + "},")
    w.append("};")
    arr("int16_t", "%s_default_rule" % p, [d - 1 for d in defred])
    arr("uint8_t", "%s_needs_token" % p, needs, 32)
    arr("uint8_t", "%s_rule_length" % p, [len(r[1]) for r in g.rules], 32)
    arr("int16_t", "%s_rule_lhs" % p, [g.nonterms.index(r[0]) for r in g.rules])
    arr("uint8_t", "%s_rule_action" % p,
        ["%sA_%s" % (P, r[2].upper()) if r[2] else "%sA_NONE" % P for r in g.rules], 4)
    w.append("static const char *const %s_symbol_name[%d] = {" % (p, len(g.terms) + len(g.nonterms)))
    for s in g.terms + g.nonterms:
        w.append('    "%s",' % s)
    w.append("};")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(w) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("grammar")
    ap.add_argument("output")
    ap.add_argument("--report", action="store_true", help="print the conflicts and counts")
    a = ap.parse_args()
    g = read_grammar(a.grammar)
    built = build(g)
    states, _, _, _, _, _, sr, rr, report = built
    if a.report:
        for line in report:
            print(line)
        print("%d states, %d rules, %d nonterminals, %d terminals, %d shift/reduce (%d tokens), "
              "%d reduce/reduce" % (len(states), len(g.rules), len(g.nonterms), len(g.terms), sr[0], sr[1], rr))
    for line in report:
        sys.stderr.write("gen_lalr: " + line + "\n")
    if rr or sr[0] != g.expect:
        fail("%d shift/reduce conflicts (expected %d), %d reduce/reduce" % (sr[0], g.expect, rr))
    emit(g, a.output, built, a.grammar.replace("\\", "/").split("/src/")[-1])


if __name__ == "__main__":
    main()
