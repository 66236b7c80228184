#!/usr/bin/env python3
"""Derives the person-name model of the identity check from jieba's dictionary (python3-jieba).

The dictionary lists about 350,000 words, each with a frequency and a part-of-speech tag; "nr"
marks person names. The model written here has four kinds of lines (tab separated, UTF-8):

    S <surname> <n> <share>
                       single-character surname: n distinct three-character names begin with it,
                       which are <share> per cent of the dictionary's words beginning with it
    F <char> <freq>    a frequent single-character function word (和, 于, 向, 都 ...)
    C <surname> <n>    two-character surname: n distinct names of three or four characters
    G <char> <n>       given-name character: n distinct names hold it behind a common surname
    W <word> <freq> [n]
                       an ordinary word of two to four ideographs and its frequency; "n" when
                       the dictionary tags it as a noun (n, nz, ns, nt, j), a word that may be a
                       firm's trade name, not a verb, adjective or function word
    N <word> <freq>    a frequent word tagged as a name: an ordinary word, or a name

Usage: build_person_name_model.py <dict.txt> <output>
"""
import hashlib
import re
import sys
from collections import Counter, defaultdict

NAME_TAGS = {"nr", "nrt", "nrfg"}
IDEOGRAPHS = re.compile(r"^[\u4e00-\u9fff]+$")
# A surname needs this many distinct three-character names; given-name characters are counted
# only behind surnames of at least COMMON_SURNAME names.
MIN_SURNAME = 5
COMMON_SURNAME = 30
# A two-character surname: the first two characters of this many four-character names, and no
# common word of its own (道德, 严格 also begin many names).
MIN_COMPOUND = 10
COMMON_WORD_FREQUENCY = 1000
# Single-character words of these tags from this frequency on are function words: a name rarely
# begins with them where no form says so.
FUNCTION_TAGS = {"c", "p", "d", "f", "r", "v", "uj", "ug", "ul", "uz", "uv", "ud", "y", "e", "o"}
FUNCTION_FREQUENCY = 20000
# Ordinary words are kept from this frequency on; a word tagged as a name is kept as a word that
# may also be a name from NAME_AS_WORD_FREQUENCY on (明白, 文明, 陈述 carry the tag, as do 李强
# and 马超).
MIN_WORD_FREQUENCY = 3
NAME_AS_WORD_FREQUENCY = 100
# Tags of nouns, names of places and organisations and abbreviations.
NOUN_TAGS = {"n", "nz", "ns", "nt", "j"}


def main() -> int:
    source, output = sys.argv[1], sys.argv[2]
    raw = open(source, "rb").read()
    entries = []
    for line in raw.decode("utf-8").splitlines():
        parts = line.split()
        if len(parts) < 3 or not IDEOGRAPHS.match(parts[0]):
            continue
        entries.append((parts[0], int(parts[1]), parts[2]))

    names = {word for word, _, tag in entries if tag == "nr"}
    three = [name for name in names if len(name) == 3]
    surnames = Counter(name[0] for name in three)
    other_words = Counter(word[0] for word, _, tag in entries if len(word) >= 2 and tag not in NAME_TAGS)
    functions = {
        word: frequency
        for word, frequency, tag in entries
        if len(word) == 1 and tag in FUNCTION_TAGS and frequency >= FUNCTION_FREQUENCY
    }

    frequency_of = defaultdict(int)
    for word, frequency, _ in entries:
        frequency_of[word] = max(frequency_of[word], frequency)
    compound_names = Counter(name[:2] for name in names if len(name) == 4)
    compounds = {
        prefix: count
        for prefix, count in compound_names.items()
        if count >= MIN_COMPOUND and frequency_of[prefix] < COMMON_WORD_FREQUENCY
    }

    given = Counter()
    for name in three:
        if surnames[name[0]] >= COMMON_SURNAME and name[:2] not in compounds:
            given.update(set(name[1:]))

    words = defaultdict(int)
    tagged = set()
    nouns = set()
    for word, frequency, tag in entries:
        if not 2 <= len(word) <= 4 or frequency < MIN_WORD_FREQUENCY:
            continue
        if tag in NAME_TAGS:
            if frequency < NAME_AS_WORD_FREQUENCY:
                continue
            tagged.add(word)
        if frequency > words[word]:
            words[word] = frequency
            if tag in NOUN_TAGS:
                nouns.add(word)
            else:
                nouns.discard(word)

    with open(output, "w", encoding="utf-8", newline="\n") as out:
        out.write("# person-name model, derived from jieba dict.txt sha256 %s\n" % hashlib.sha256(raw).hexdigest())
        for surname, count in sorted(surnames.items(), key=lambda item: (-item[1], item[0])):
            if count >= MIN_SURNAME:
                share = 100 * count // (count + other_words[surname])
                out.write("S\t%s\t%d\t%d\n" % (surname, count, share))
        for char, frequency in sorted(functions.items()):
            out.write("F\t%s\t%d\n" % (char, frequency))
        for surname, count in sorted(compounds.items(), key=lambda item: (-item[1], item[0])):
            out.write("C\t%s\t%d\n" % (surname, count))
        for char, count in sorted(given.items(), key=lambda item: (-item[1], item[0])):
            out.write("G\t%s\t%d\n" % (char, count))
        for word in sorted(words):
            if word in tagged:
                out.write("N\t%s\t%d\n" % (word, words[word]))
            else:
                out.write("W\t%s\t%d%s\n" % (word, words[word], "\tn" if word in nouns else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
