// The Kubernetes manifests of deploy/kubernetes checked offline, as a cluster would take them:
// each against the Kubernetes API's own schema (kubernetes-models' compiled validators), with
// fields the API does not know refused as a strict apply refuses them; their exit-status rules
// against the exit statuses the README and docs/command.md document; the CronJob's Job against
// the Indexed Job; and a table of broken copies, each of which must be refused.
// Run by scripts/test-kubernetes: node validate-manifests.js SOURCE_DIR (with NODE_PATH at the
// pinned packages).
"use strict";
const fs = require("fs");
const path = require("path");
const YAML = require("yaml");

const source = process.argv[2];
if (!source) {
  console.error("usage: validate-manifests.js SOURCE_DIR");
  process.exit(2);
}
const schemas = path.join(path.dirname(require.resolve("kubernetes-models")), "_schemas");
const validators = {
  Job: require(path.join(schemas, "IoK8sApiBatchV1Job.js")).validate,
  CronJob: require(path.join(schemas, "IoK8sApiBatchV1CronJob.js")).validate,
};
const read = (file) => fs.readFileSync(path.join(source, file), "utf8");

// --- the API's schema, strictly --------------------------------------------------------------
// The schemas let unknown fields through (the server drops them, or refuses them on a strict
// apply), so a misspelt field would pass unseen: every object is watched while the validator
// reads it, and a key it never asked for is one the schema does not have. Maps (labels,
// resource lists) are the objects whose keys the validator lists.
function schemaErrors(manifest) {
  const validate = validators[manifest && manifest.kind];
  if (!validate) return [`kind ${manifest && manifest.kind} is not one this test knows`];
  const asked = new Map();
  const listed = new Set();
  const watch = (value) => {
    if (value === null || typeof value !== "object") return value;
    for (const key of Object.keys(value)) value[key] = watch(value[key]);
    const keys = new Set();
    const proxy = new Proxy(value, {
      get(target, key, receiver) {
        if (typeof key === "string") keys.add(key);
        return Reflect.get(target, key, receiver);
      },
      ownKeys(target) {
        listed.add(target);
        return Reflect.ownKeys(target);
      },
    });
    asked.set(proxy, { target: value, keys });
    return proxy;
  };
  const copy = structuredClone(manifest);
  const watched = watch(copy);
  if (!validate(watched)) {
    return validate.errors.map((e) => `${e.instancePath || "/"} ${e.message || e.keyword}`);
  }
  const unknown = [];
  // Through the objects themselves, not their watchers, which would count this as asking.
  const walk = (proxy, where) => {
    const seen = asked.get(proxy);
    if (!seen) return;
    const { target, keys } = seen;
    if (!Array.isArray(target) && !listed.has(target)) {
      for (const key of Object.keys(target)) {
        if (!keys.has(key)) unknown.push(`${where}/${key}: a field the API does not have`);
      }
    }
    for (const key of Object.keys(target)) walk(target[key], `${where}/${key}`);
  };
  walk(watched, "");
  return unknown;
}

// --- the documented exit statuses ---------------------------------------------------------
// The rows of the table under "| exit status | meaning |": status -> meaning. A meaning that
// names further statuses in brackets ("(143: by a termination request, ...)") documents them
// too.
function exitStatuses(file) {
  const lines = read(file).split("\n");
  const start = lines.findIndex((line) => /^\| exit status \| meaning \|$/.test(line.trim()));
  if (start < 0) throw new Error(`${file}: no exit status table`);
  const statuses = new Map();
  for (const line of lines.slice(start + 2)) {
    const row = /^\| ([0-9+n]+) \| (.*) \|$/.exec(line.trim());
    if (!row) break;
    statuses.set(row[1], row[2]);
    for (const more of row[2].matchAll(/\b(1[2-9][0-9]): /g)) statuses.set(more[1], row[2]);
  }
  return statuses;
}
const documented = { "README.md": exitStatuses("README.md"), "docs/command.md": exitStatuses("docs/command.md") };
// The status a meaning names, the same in both tables.
function statusOf(pattern) {
  const found = Object.entries(documented).map(([file, table]) => {
    const statuses = [...table].filter(([, meaning]) => pattern.test(meaning)).map(([status]) => status);
    if (statuses.length !== 1) throw new Error(`${file}: ${statuses.length} exit statuses match ${pattern}`);
    return statuses[0];
  });
  if (new Set(found).size !== 1) throw new Error(`the tables disagree on ${pattern}: ${found.join(", ")}`);
  return Number(found[0]);
}
const wrongPicture = statusOf(/^a picture came out wrong/);
const badCommandLine = statusOf(/^bad command line/);

// What a screen's Job must do with the command's statuses: a node that computed wrongly fails
// its own index at once (retried elsewhere it would pass), a bad command line fails the Job (it
// fails everywhere), every status a rule names is one the command documents, and an eviction
// or a drain is no failure of the node.
function policyErrors(job) {
  const errors = [];
  const spec = job.spec || {};
  const containers = (((spec.template || {}).spec || {}).containers || []).map((c) => c.name);
  const rules = (spec.podFailurePolicy || {}).rules || [];
  const codes = (action) =>
    rules
      .filter((r) => r.action === action && r.onExitCodes && r.onExitCodes.operator === "In")
      .flatMap((r) => r.onExitCodes.values);
  const same = (a, b) => JSON.stringify([...a].sort()) === JSON.stringify([...b].sort());
  if (spec.completionMode !== "Indexed") errors.push("not an Indexed Job");
  if (!same(codes("FailIndex"), [wrongPicture]))
    errors.push(`FailIndex on ${JSON.stringify(codes("FailIndex"))}, not on ${wrongPicture} (a picture came out wrong)`);
  if (!same(codes("FailJob"), [badCommandLine]))
    errors.push(`FailJob on ${JSON.stringify(codes("FailJob"))}, not on ${badCommandLine} (bad command line)`);
  const command = documented["docs/command.md"];
  for (const rule of rules) {
    if (!rule.onExitCodes) continue;
    if (!containers.includes(rule.onExitCodes.containerName))
      errors.push(`a rule names container ${rule.onExitCodes.containerName}, which the pod does not have`);
    for (const value of rule.onExitCodes.values) {
      if (!command.has(String(value))) errors.push(`a rule names exit status ${value}, which docs/command.md does not document`);
      if (value === 0) errors.push("a rule names exit status 0, success");
    }
  }
  const ignoresDisruption = rules.some(
    (r) => r.action === "Ignore" && (r.onPodConditions || []).some((c) => c.type === "DisruptionTarget"),
  );
  if (!ignoresDisruption) errors.push("an eviction or a node drain counts as a failure (no Ignore on DisruptionTarget)");
  if (!spec.backoffLimitPerIndex) errors.push("no backoffLimitPerIndex: FailIndex needs it");
  return errors;
}

// The pod runs the image deploy/container builds, under this version, with the node's identity.
const version = ["MAJOR", "MINOR", "PATCH"]
  .map((part) => new RegExp(`^#define QUARN_VERSION_${part} +([0-9]+)$`, "m").exec(read("include/quarn/quarn.h"))[1])
  .join(".");
function podErrors(job) {
  const errors = [];
  const pod = job.spec.template.spec;
  const quarn = pod.containers.find((c) => c.name === "quarn");
  if (!quarn) return ["no container named quarn"];
  if (quarn.image !== `localhost/quarn:${version}`) errors.push(`image ${quarn.image}, not localhost/quarn:${version}`);
  if (JSON.stringify(quarn.command) !== JSON.stringify(["/usr/bin/quarn"])) errors.push("the command is not /usr/bin/quarn");
  const machineId = (pod.volumes || []).find((v) => v.hostPath && v.hostPath.path === "/etc/machine-id");
  const mount = machineId && (quarn.volumeMounts || []).find((m) => m.name === machineId.name);
  if (!mount || mount.mountPath !== "/etc/machine-id" || mount.readOnly !== true)
    errors.push("the node's /etc/machine-id is not mounted read-only at /etc/machine-id");
  const nodeName = (quarn.env || []).find((e) => e.name === "NODE_NAME");
  if (!nodeName || nodeName.valueFrom.fieldRef.fieldPath !== "spec.nodeName")
    errors.push("NODE_NAME does not come from spec.nodeName");
  const anti = (((pod.affinity || {}).podAntiAffinity || {}).requiredDuringSchedulingIgnoredDuringExecution || []);
  if (!anti.some((a) => a.topologyKey === "kubernetes.io/hostname")) errors.push("no anti-affinity by host name");
  return errors;
}

const allErrors = (manifest) =>
  schemaErrors(manifest).concat(
    manifest.kind === "Job" ? policyErrors(manifest).concat(podErrors(manifest)) : [],
    manifest.kind === "CronJob" ? policyErrors(manifest.spec.jobTemplate).concat(podErrors(manifest.spec.jobTemplate)) : [],
  );

let passed = 0;
let failed = 0;
function check(name, errors, wantErrors) {
  const ok = wantErrors ? errors.length > 0 : errors.length === 0;
  if (ok) {
    ++passed;
    console.log(`ok: ${name}${wantErrors ? ` (refused: ${errors[0]})` : ""}`);
  } else {
    ++failed;
    console.log(`FAILED: ${name}${wantErrors ? ": accepted" : ""}`);
    for (const e of errors) console.log(`  ${e}`);
  }
}

const load = (file) => {
  const docs = YAML.parseAllDocuments(read(file));
  if (docs.length !== 1 || docs[0].errors.length) throw new Error(`${file}: not one YAML document`);
  return docs[0].toJS();
};
const job = load("deploy/kubernetes/quarn-screen.yaml");
const cronJob = load("deploy/kubernetes/quarn-screen-cronjob.yaml");
check("deploy/kubernetes/quarn-screen.yaml (Job)", job.kind === "Job" ? allErrors(job) : ["not a Job"], false);
check("deploy/kubernetes/quarn-screen-cronjob.yaml (CronJob)", cronJob.kind === "CronJob" ? allErrors(cronJob) : ["not a CronJob"], false);
check(
  "the CronJob runs the Indexed Job itself",
  JSON.stringify(cronJob.spec.jobTemplate.spec) === JSON.stringify(job.spec) ? [] : ["its jobTemplate.spec differs from quarn-screen.yaml's spec"],
  false,
);
check("the exit statuses named agree between README.md and docs/command.md", (() => {
  const errors = [];
  for (const status of ["0", "1", "2", "3", "4"]) {
    for (const [file, table] of Object.entries(documented)) if (!table.has(status)) errors.push(`${file} has no status ${status}`);
  }
  return errors;
})(), false);

// Broken copies of the Job: each must be refused, by the schema, as an unknown field, or as
// rules that disagree with the documented statuses.
const broken = [
  ["completions a word", (j) => (j.spec.completions = "eight")],
  ["an action the API does not have", (j) => (j.spec.podFailurePolicy.rules[0].action = "FailNode")],
  ["a container without a name", (j) => delete j.spec.template.spec.containers[0].name],
  ["a CPU limit that is no quantity", (j) => (j.spec.template.spec.containers[0].resources.limits.cpu = { cores: 16 })],
  ["a misspelt field (backofLimitPerIndex)", (j) => {
    j.spec.backofLimitPerIndex = j.spec.backoffLimitPerIndex;
    delete j.spec.backoffLimitPerIndex;
  }],
  ["a misspelt field in the container (imagePullPolicyy)", (j) => (j.spec.template.spec.containers[0].imagePullPolicyy = "Never")],
  ["FailIndex on a bad command line", (j) => (j.spec.podFailurePolicy.rules[0].onExitCodes.values = [badCommandLine])],
  ["a wrong picture retried on another node", (j) => j.spec.podFailurePolicy.rules.splice(0, 1)],
  ["a rule for another container", (j) => (j.spec.podFailurePolicy.rules[0].onExitCodes.containerName = "screen")],
  ["a rule on an undocumented status", (j) =>
    j.spec.podFailurePolicy.rules.push({ action: "Count", onExitCodes: { containerName: "quarn", operator: "In", values: [6] } })],
  ["the machine id mounted writable", (j) => {
    const m = j.spec.template.spec.containers[0].volumeMounts.find((v) => v.mountPath === "/etc/machine-id");
    delete m.readOnly;
  }],
  ["an image of another version", (j) => (j.spec.template.spec.containers[0].image = "localhost/quarn:0.0.1")],
];
for (const [name, breakIt] of broken) {
  const copy = structuredClone(job);
  try {
    breakIt(copy);
  } catch (e) {
    check(`a broken copy: ${name}`, [`could not be made from the manifest: ${e.message}`], false);
    continue;
  }
  check(`a broken copy: ${name}`, allErrors(copy), true);
}
const brokenCron = structuredClone(cronJob);
brokenCron.spec.concurrencyPolicy = "Never";
check("a broken CronJob copy: a concurrency policy the API does not have", allErrors(brokenCron), true);

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
