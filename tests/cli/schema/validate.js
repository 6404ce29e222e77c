// node validate.js SCHEMA DOCUMENT...: checks each document against the schema with Ajv in its
// strict mode (a schema with an unknown keyword, a misplaced one or an ambiguous type does
// not compile) and the formats checked. Prints one line per document, "valid NAME" or
// "invalid NAME: the first errors"; exits 0 when the schema compiled, 2 when it did not.
"use strict";
const fs = require("fs");
const Ajv2020 = require("ajv/dist/2020");
const addFormats = require("ajv-formats");

const [schemaFile, ...documents] = process.argv.slice(2);
const ajv = new Ajv2020({strict: true, allErrors: true});
addFormats(ajv);
let validate;
try {
  validate = ajv.compile(JSON.parse(fs.readFileSync(schemaFile, "utf8")));
} catch (e) {
  console.log(`schema ${schemaFile} does not compile: ${e.message}`);
  process.exit(2);
}
for (const file of documents) {
  if (validate(JSON.parse(fs.readFileSync(file, "utf8")))) {
    console.log(`valid ${file}`);
  } else {
    const errors = validate.errors.slice(0, 3).map((e) => `${e.instancePath || "/"} ${e.message}`);
    console.log(`invalid ${file}: ${errors.join("; ")}`);
  }
}
