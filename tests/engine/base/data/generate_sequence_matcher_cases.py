#!/usr/bin/env python3
"""Writes sequence_matcher_cases.json: what difflib.SequenceMatcher(None, a, b, autojunk=False)
returns for a set of text pairs (longest match over whole and partial ranges, matching blocks,
ratio, opcodes). Run once when the cases change; the tests read the JSON and never run Python."""
import difflib
import json
import pathlib
import random

rng = random.Random(20261215)
pairs = []


def add(group, a, b):
    pairs.append((group, a, b))


def random_text(alphabet, n):
    return ''.join(rng.choice(alphabet) for _ in range(n))


def edited(s, alphabet, edits):
    chars = list(s)
    for _ in range(edits):
        op = rng.choice('sid')
        pos = rng.randrange(len(chars) + 1)
        if op == 's' and pos < len(chars):
            chars[pos] = rng.choice(alphabet)
        elif op == 'i':
            chars.insert(pos, rng.choice(alphabet))
        elif op == 'd' and pos < len(chars):
            del chars[pos]
    return ''.join(chars)


# Empty sides.
add('empty', '', '')
add('empty', 'abc', '')
add('empty', '', 'abc')
add('empty', '中', '')

# Random strings over small alphabets: many equal-length candidates, so ties decide.
for alphabet in ('ab', 'abc', 'abcd', 'abcdefgh'):
    for _ in range(40):
        add('random', random_text(alphabet, rng.randrange(0, 41)), random_text(alphabet, rng.randrange(0, 41)))

# Adversarial repeats and ties.
for n, m in ((1, 1), (5, 3), (3, 5), (20, 20), (17, 4), (250, 249)):
    add('repeat', 'a' * n, 'a' * m)
add('repeat', 'ab' * 10, 'ba' * 10)
add('repeat', 'abc' * 7, 'cab' * 6)
add('repeat', 'aaab' * 6, 'abbb' * 6)
add('repeat', 'abXab', 'ab')
add('repeat', 'ab', 'abXab')
add('repeat', 'xyab', 'abxy')
add('repeat', 'abcdXabcd', 'abcdYabcd')
add('repeat', 'qabxcd', 'abycdf')
add('repeat', 'private Thread currentThread;', 'private volatile Thread currentThread;')
add('repeat', 'a' * 120 + 'b' + 'a' * 120, 'a' * 60 + 'b' + 'a' * 180)
# Long enough that difflib's popularity heuristic would drop the frequent characters.
add('repeat', ' '.join(random_text('ab', 3) for _ in range(120)), ' '.join(random_text('ab', 3) for _ in range(110)))

# Chinese text: small alphabets and edited sentences.
common = '的一是在不了有和人这中大为上个国我以要他'
for _ in range(30):
    add('cjk', random_text(common[:6], rng.randrange(1, 50)), random_text(common[:6], rng.randrange(1, 50)))
sentences = [
    '本项目施工组织设计依据招标文件要求编制，确保工程质量、安全、进度满足合同约定。',
    '项目部设项目经理一名，技术负责人一名，下设工程技术部、质量安全部、物资设备部。',
    '混凝土浇筑前应对模板、钢筋、预埋件进行检查，并做好隐蔽工程验收记录。',
    '雨季施工期间，应做好现场排水设施，防止基坑积水，确保边坡稳定。',
]
for s in sentences:
    for edits in (1, 3, 8):
        add('cjk', s, edited(s, common, edits))
    add('cjk', s, s)
    add('cjk', s, s[::-1])
add('cjk', '，'.join(sentences), '。'.join(reversed(sentences)))
add('cjk', 'ＡＢＣ１２３　全角', 'ABC123 全角')

# Characters outside the Basic Multilingual Plane count as one code point each.
astral = '𠀀𠀁𠀂😀😁𝐀'
for _ in range(12):
    add('astral', random_text(astral + 'ab中', rng.randrange(0, 25)), random_text(astral + 'ab中', rng.randrange(0, 25)))
add('astral', '𠀀中𠀁文😀', '中😀文𠀁')

# Long texts (table-sized), which exercise the b index.
long_a = random_text(common, 1500)
add('long', long_a, edited(long_a, common, 60))
table_a = '␟'.join(str(rng.randrange(0, 1000)) for _ in range(300))
add('long', table_a, edited(table_a, '0123456789␟', 40))

cases = []
for group, a, b in pairs:
    sm = difflib.SequenceMatcher(None, a, b, autojunk=False)
    ranges = [(0, len(a), 0, len(b))]
    for _ in range(3):
        alo = rng.randrange(0, len(a) + 1)
        ahi = rng.randrange(alo, len(a) + 1)
        blo = rng.randrange(0, len(b) + 1)
        bhi = rng.randrange(blo, len(b) + 1)
        ranges.append((alo, ahi, blo, bhi))
    longest = []
    for alo, ahi, blo, bhi in ranges:
        m = sm.find_longest_match(alo, ahi, blo, bhi)
        longest.append([alo, ahi, blo, bhi, m.a, m.b, m.size])
    cases.append({
        'group': group,
        'a': a,
        'b': b,
        'longest': longest,
        'blocks': [[m.a, m.b, m.size] for m in sm.get_matching_blocks()],
        'ratio': sm.ratio(),
        'opcodes': [list(op) for op in sm.get_opcodes()],
    })

out = pathlib.Path(__file__).with_name('sequence_matcher_cases.json')
out.write_text(json.dumps(cases, ensure_ascii=False, indent=0) + '\n', encoding='utf-8')
print(f'{len(cases)} cases written to {out}')
