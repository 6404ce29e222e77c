#!/usr/bin/python3
"""Every kind of document quarn writes, checked against its shipped schema by two validators
written apart from each other (Debian's python3-jsonschema here, Ajv through validate.js), and
a table of wrong documents, each a real document with one fault, that both must refuse.

document_schema_test.py QUARN SCHEMA_FOLDER
"""
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

quarn, schemas = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
if not os.path.isdir(os.path.join(here, "node_modules", "ajv")):
    sys.exit("Ajv is not installed: run npm ci --prefix tests/cli/schema (scripts/test does)")
failures = []
checks = 0


def check(condition, message):
    global checks
    checks += 1
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def run(args, expected):
    out = subprocess.run([quarn] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         stdin=subprocess.DEVNULL, timeout=600)
    check(out.returncode in expected,
          "quarn %s exited %d, not %s" % (" ".join(args), out.returncode, expected))
    return json.loads(out.stdout)


work = tempfile.mkdtemp(prefix="quarn-schema-")
cpus = sorted(os.sched_getaffinity(0))[:4]
cpu_list = ",".join(map(str, cpus))
# The documents of every kind, as the command writes them: (name, schema, document).
bench = run(["--cpus", cpu_list, "--runs", "1", "--json"], [0])
# A busy machine leaves the test incomplete (exit status 1); the document is as valid.
stress = run(["--cpus", cpu_list, "--stress", "1s", "--json"], [0, 1])
bench_file = os.path.join(work, "bench.json")
stress_file = os.path.join(work, "stress.json")
json.dump(bench, open(bench_file, "w"))
json.dump(stress, open(stress_file, "w"))
# A summary with an unreadable document and an expected node that wrote none: entries of their
# own, with no file or no mode.
cut_file = os.path.join(work, "cut.json")
open(cut_file, "w").write(json.dumps(bench)[:50])
expected_file = os.path.join(work, "expected-nodes")
open(expected_file, "w").write("quarn-schema-silent-node\n")
documents = {
    "benchmark": ("result", bench),
    "stress": ("result", stress),
    "list-cpus": ("result", run(["--list-cpus", "--json"], [0])),
    "benchmark-failed": ("result", run(["--json", "--cpus", "65000"], [2])),
    "stress-failed": ("result", run(["--json", "--stress", "1d"], [2])),
    "list-cpus-failed": ("result", run(["--list-cpus", "--json", "--cpus", "0"], [2])),
    "compare": ("compare", run(["compare", "--json", bench_file, bench_file], [0])),
    "compare-failed": ("compare", run(["compare", "--json", bench_file], [2])),
    "summarize": ("summarize", run(["summarize", "--json", bench_file, stress_file], [0, 5])),
    "summarize-flagged": ("summarize", run(["summarize", "--json", "--expect", expected_file,
                                            bench_file, cut_file], [5])),
    "summarize-failed": ("summarize",
                         run(["summarize", "--json", os.path.join(work, "none.json")], [2])),
}
check(documents["list-cpus-failed"][1]["mode"] == "list-cpus",
      "a failed --list-cpus calls itself " + documents["list-cpus-failed"][1]["mode"])


def pointer(document, path):
    """The parent of the value at a JSON pointer and the last key (an int in an array)."""
    parts = path.strip("/").split("/")
    parent = document
    for part in parts[:-1]:
        parent = parent[int(part)] if isinstance(parent, list) else parent[part]
    last = parts[-1]
    if isinstance(parent, list):
        last = len(parent) if last == "-" else int(last)
    return parent, last


def mutated(document, changes):
    document = copy.deepcopy(document)
    for change in changes:
        parent, key = pointer(document, change[1])
        if change[0] == "remove":
            del parent[key]
        elif isinstance(parent, list) and key == len(parent):
            parent.append(change[2])
        else:
            parent[key] = change[2]
    return document


SET, REMOVE = "set", "remove"
HASH = "4c2481b1cd3e6b1e609b383b8c3d914757ecb7a2bea4bcec574fe1762e9b8454"
# Each: the document it starts from, what is wrong, and the changes that make it so.
mutations = [
    ("benchmark", "no summary", [(REMOVE, "/summary")]),
    ("benchmark", "relabelled a stability test", [(SET, "/mode", "stress")]),
    ("benchmark", "relabelled a processor list", [(SET, "/mode", "list-cpus")]),
    ("benchmark", "an unknown mode", [(SET, "/mode", "turbo")]),
    ("benchmark", "a field the schema does not describe", [(SET, "/extra", 1)]),
    ("benchmark", "no picture block", [(REMOVE, "/picture")]),
    ("benchmark", "no settings but runs (not a failure document)", [(REMOVE, "/settings")]),
    ("benchmark", "a workload hash that is no SHA-256", [(SET, "/picture/expectedSha256", "abc")]),
    ("benchmark", "a SHA-256 in capitals", [(SET, "/picture/expectedSha256", HASH.upper())]),
    ("benchmark", "a run's picture hash too long", [(SET, "/runs/0/picture/sha256", HASH + "0")]),
    ("benchmark", "a time that is no date-time",
     [(SET, "/conditions/timestampUtc", "2026-12-24 15:04:05")]),
    ("benchmark", "a time without its zone", [(SET, "/conditions/timestampUtc", "2026-12-24T15:04:05")]),
    ("benchmark", "a negative wall time", [(SET, "/runs/0/wallSeconds", -1.0)]),
    ("benchmark", "a negative busy time", [(SET, "/runs/0/busySeconds/max", -0.5)]),
    ("benchmark", "a worker's negative busy time", [(SET, "/runs/0/workers/0/busySeconds", -2)]),
    ("benchmark", "a benchmark run without its workers", [(REMOVE, "/runs/0/workers")]),
    ("benchmark", "a field inside a run the schema does not describe", [(SET, "/runs/0/extra", 0)]),
    ("benchmark", "an error reported with exit status 0", [(SET, "/error", "no thread")]),
    ("benchmark", "a negative exit status", [(SET, "/exitStatus", -1)]),
    ("benchmark", "no exit status", [(REMOVE, "/exitStatus")]),
    ("benchmark", "settings without the row pause", [(REMOVE, "/settings/rowPauseMilliseconds")]),
    ("benchmark", "a stability test's setting", [(SET, "/settings/durationSeconds", 5)]),
    ("benchmark", "an unknown schema version", [(SET, "/schemaVersion", 3)]),
    ("benchmark", "another tool", [(SET, "/tool/name", "other")]),
    ("benchmark", "verified with mismatched runs", [(SET, "/picture/mismatchedRuns", 2)]),
    ("benchmark", "a negative CV", [(SET, "/summary/0/score/cvFraction", -0.1)]),
    ("benchmark", "a version 1 warning in a version 2 document", [(SET, "/warnings/-", "busy")]),
    ("benchmark", "an unknown warning code",
     [(SET, "/warnings/-", {"code": "gremlins", "text": "x"})]),
    ("benchmark", "version 2 without its identity", [(REMOVE, "/identity")]),
    ("benchmark", "a microcode revision that is no number",
     [(SET, "/identity/processorModel/microcode", "latest")]),
    ("benchmark", "a field in machine the schema does not describe", [(SET, "/machine/x", 1)]),
    ("benchmark", "an unknown instruction set", [(SET, "/library/instructionSet", "mmx")]),
    ("stress", "no verdict", [(REMOVE, "/verdict")]),
    ("stress", "stable with wrong rows", [(SET, "/verdict", "stable"), (SET, "/wrongRowCount", 3)]),
    ("stress", "stable with a processor not fully tested",
     [(SET, "/verdict", "stable"), (SET, "/exitStatus", 0),
      (SET, "/notFullyTested/-", {"processor": 0, "reason": "moved"})]),
    ("stress", "relabelled a benchmark", [(SET, "/mode", "benchmark")]),
    ("stress", "an unknown reason", [(SET, "/notFullyTested/-", {"processor": 0, "reason": "bored"})]),
    ("stress", "a negative elapsed time", [(SET, "/elapsedSeconds", -3)]),
    ("stress", "no table of processors", [(REMOVE, "/perProcessor")]),
    ("stress", "a run of another phase", [(SET, "/runs/0/phase", "main")]),
    ("stress", "a benchmark's field", [(SET, "/scalingRatio", 1.0)]),
    ("list-cpus", "relabelled a benchmark", [(SET, "/mode", "benchmark")]),
    ("list-cpus", "no processors", [(REMOVE, "/processors")]),
    ("list-cpus", "a run's field", [(SET, "/conditions", None)]),
    ("list-cpus", "availability as text", [(SET, "/processors/0/available", "yes")]),
    ("list-cpus", "a processor without its siblings", [(REMOVE, "/processors/0/siblings")]),
    ("benchmark-failed", "a failure with exit status 0", [(SET, "/exitStatus", 0)]),
    ("benchmark-failed", "a failure with a summary", [(SET, "/summary", [])]),
    ("benchmark-failed", "a failure without its error", [(SET, "/error", None)]),
    ("stress-failed", "a failure with runs", [(SET, "/runs", copy.deepcopy(stress["runs"]))]),
    ("list-cpus-failed", "a failure with exit status 0", [(SET, "/exitStatus", 0)]),
    ("compare", "a phase without its ratio", [(REMOVE, "/comparisons/0/phases/0/ratio")]),
    ("compare", "an interval of one bound", [(SET, "/comparisons/0/phases/0/interval95", [1.0])]),
    ("compare", "relabelled a benchmark", [(SET, "/mode", "benchmark")]),
    ("compare", "a field the schema does not describe", [(SET, "/comparisons/0/x", 1)]),
    ("compare", "an error reported with exit status 0", [(SET, "/error", "x")]),
    ("compare", "success that compared nothing", [(SET, "/comparisons", [])]),
    ("compare-failed", "a failure with exit status 0", [(SET, "/exitStatus", 0)]),
    ("summarize", "no error field", [(REMOVE, "/error")]),
    ("summarize", "an unknown flag", [(SET, "/nodes/0/flags/-", {"kind": "oops", "text": "x"})]),
    ("summarize", "a group's workload that is no SHA-256", [(SET, "/groups/0/workload", "zz")]),
    ("summarize", "an exit status the summary never gives", [(SET, "/exitStatus", 4)]),
    ("summarize", "exit status 0 with a flagged node",
     [(SET, "/exitStatus", 0), (SET, "/flagged/otherwise", ["node-1"])]),
    ("summarize-failed", "a failure with exit status 0", [(SET, "/exitStatus", 0)]),
    ("summarize-flagged", "an unknown mode of an entry", [(SET, "/nodes/0/mode", "oops")]),
    ("summarize-flagged", "no expected list field", [(REMOVE, "/expectedNodes")]),
]

# Python's validator: each schema checked against the metaschema first.
python_validators = {}
for kind in ("result", "compare", "summarize"):
    with open(os.path.join(schemas, "quarn-%s.schema.json" % kind)) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    python_validators[kind] = jsonschema.Draft202012Validator(
        schema, format_checker=jsonschema.FormatChecker())


def python_errors(kind, document):
    return [e.message for e in python_validators[kind].iter_errors(document)]


# Every case written to a file, then each schema's files handed to Ajv in one call.
cases = []  # (name, kind, document, should_be_valid)
for name, (kind, document) in documents.items():
    cases.append((name, kind, document, True))
for base, what, changes in mutations:
    kind, document = documents[base]
    cases.append(("%s: %s" % (base, what), kind, mutated(document, changes), False))
files = {}
for i, (name, kind, document, valid) in enumerate(cases):
    path = os.path.join(work, "case-%03d.json" % i)
    with open(path, "w") as f:
        json.dump(document, f)
    files.setdefault(kind, []).append((path, i))

ajv_verdicts = {}
for kind, entries in files.items():
    out = subprocess.run(["node", os.path.join(here, "validate.js"),
                          os.path.join(schemas, "quarn-%s.schema.json" % kind)] +
                         [p for p, _ in entries], stdout=subprocess.PIPE, text=True)
    check(out.returncode == 0, "Ajv: quarn-%s.schema.json: %s" % (kind, out.stdout.strip()))
    for line in out.stdout.splitlines():
        verdict, _, rest = line.partition(" ")
        path = rest.split(":")[0]
        ajv_verdicts[path] = (verdict, line)

for kind, entries in files.items():
    for path, i in entries:
        name, _, document, valid = cases[i]
        errors = python_errors(kind, document)
        verdict, line = ajv_verdicts.get(path, ("missing", "Ajv gave no verdict"))
        if valid:
            check(not errors, "%s: python3-jsonschema refuses it: %s" % (name, errors[:3]))
            check(verdict == "valid", "%s: Ajv refuses it: %s" % (name, line))
        else:
            check(bool(errors), "%s: python3-jsonschema takes it" % name)
            check(verdict == "invalid", "%s: Ajv takes it" % name)

shutil.rmtree(work)
print("%d documents, %d wrong documents, %d checks" % (len(documents), len(mutations), checks))
print("%d passed, %d failed" % (checks - len(failures), len(failures)))
sys.exit(1 if failures else 0)
