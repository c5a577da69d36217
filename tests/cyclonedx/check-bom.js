#!/usr/bin/env node
// Checks one CycloneDX 1.5 JSON document that quarnel audit wrote:
//   - the CycloneDX library's strict JSON validator (the 1.5 schema, with
//     its formats), which must be able to run;
//   - every bom-ref unique, every ref of dependencies and affects naming one;
//   - every purl parsed by the package URL library, of the type its place
//     calls for (rpm for a package, golang for a module);
//   - every licence expression an SPDX expression.
// Prints "valid" and exits 0, or prints each fault and exits 1; exits 2 when
// the checkers cannot be loaded (scripts/install-deps --tests installs them).
'use strict'

const fs = require('fs')

function load () {
  try {
    return {
      CDX: require('@cyclonedx/cyclonedx-library'),
      PackageURL: require('packageurl-js').PackageURL,
      parseSpdx: require('spdx-expression-parse')
    }
  } catch (e) {
    console.error(`check-bom: cannot load the checkers (run scripts/install-deps --tests): ${e.message}`)
    process.exit(2)
  }
}

function walkComponents (components, visit, depth = 0) {
  for (const c of components || []) {
    visit(c, depth)
    walkComponents(c.components, visit, depth + 1)
  }
}

function referenceFaults (bom) {
  const faults = []
  const refs = new Set()
  const claim = (where, ref) => {
    if (ref === undefined) return
    if (refs.has(ref)) faults.push(`${where}: bom-ref ${JSON.stringify(ref)} is not unique`)
    refs.add(ref)
  }
  walkComponents(bom.components, (c) => claim(`component ${c.name}`, c['bom-ref']))
  for (const v of bom.vulnerabilities || []) claim(`vulnerability ${v.id}`, v['bom-ref'])
  const known = (where, ref) => {
    if (!refs.has(ref)) faults.push(`${where}: ${JSON.stringify(ref)} names no bom-ref`)
  }
  for (const d of bom.dependencies || []) {
    known('dependencies', d.ref)
    for (const on of d.dependsOn || []) known(`dependencies of ${d.ref}`, on)
  }
  for (const v of bom.vulnerabilities || []) {
    for (const a of v.affects || []) known(`affects of ${v['bom-ref']}`, a.ref)
  }
  return faults
}

function componentFaults (bom, PackageURL, parseSpdx) {
  const faults = []
  walkComponents(bom.components, (c, depth) => {
    for (const l of c.licenses || []) {
      if (l.expression === undefined) continue
      try {
        parseSpdx(l.expression)
      } catch (e) {
        faults.push(`component ${c.name}: licence ${JSON.stringify(l.expression)}: ${e.message}`)
      }
    }
    if (c.purl === undefined) return
    const want = depth === 0 ? 'rpm' : 'golang'
    try {
      const p = PackageURL.fromString(c.purl)
      if (p.type !== want) faults.push(`component ${c.name}: purl ${c.purl} is not of type ${want}`)
      const name = p.namespace ? `${p.namespace}/${p.name}` : p.name
      if (want === 'golang' && name !== c.name) faults.push(`component ${c.name}: purl ${c.purl} names ${name}`)
      if (want === 'golang' && (p.version || '') !== (c.version || '')) {
        faults.push(`component ${c.name}: purl ${c.purl} has the version ${p.version}`)
      }
    } catch (e) {
      faults.push(`component ${c.name}: purl ${c.purl}: ${e.message}`)
    }
  })
  return faults
}

async function main () {
  if (process.argv.length !== 3) {
    console.error('usage: check-bom.js FILE')
    process.exit(2)
  }
  const { CDX, PackageURL, parseSpdx } = load()
  const text = fs.readFileSync(process.argv[2], 'utf8')
  const validator = new CDX.Validation.JsonStrictValidator(CDX.Spec.Version.v1dot5)
  let schemaErrors
  try {
    schemaErrors = await validator.validate(text)
  } catch (e) {
    console.error(`check-bom: the schema validator cannot run: ${e.message}`)
    process.exit(2)
  }
  const faults = []
  if (schemaErrors !== null) faults.push(`schema: ${JSON.stringify(schemaErrors, null, 2)}`)
  const bom = JSON.parse(text)
  faults.push(...referenceFaults(bom), ...componentFaults(bom, PackageURL, parseSpdx))
  if (faults.length > 0) {
    for (const f of faults) console.log(f)
    process.exit(1)
  }
  console.log('valid')
}

main()
