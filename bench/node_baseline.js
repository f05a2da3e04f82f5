// Node's side of the store benchmark: a cold JSON.parse of the data file, then the same
// save our program does (stringify with two-space indent, write a temporary file, flush it
// to the device, rename over the original). Prints "<load ms> <save ms> <serialise ms>".
'use strict';
const fs = require('fs');

const path = process.argv[2];
const tmp = path + '.node.tmp';

let t0 = process.hrtime.bigint();
const value = JSON.parse(fs.readFileSync(path, 'utf8'));
const loadMs = Number(process.hrtime.bigint() - t0) / 1e6;

t0 = process.hrtime.bigint();
const text = JSON.stringify(value, null, 2);
const serialiseMs = Number(process.hrtime.bigint() - t0) / 1e6;
const fd = fs.openSync(tmp, 'w');
fs.writeSync(fd, text);
fs.fsyncSync(fd);
fs.closeSync(fd);
fs.renameSync(tmp, path + '.node.json');
const saveMs = Number(process.hrtime.bigint() - t0) / 1e6;
fs.unlinkSync(path + '.node.json');

console.log(`${loadMs.toFixed(2)} ${saveMs.toFixed(2)} ${serialiseMs.toFixed(2)}`);
