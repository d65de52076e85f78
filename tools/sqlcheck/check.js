#!/usr/bin/env node
// T-SQL syntax check of the embedded migration scripts (no server needed).
//
//   node check.js STATEMENTS.json
//       JSON {"scripts":[{"name":"DBU260201","statements":["...", ...]}, ...]},
//       statement texts as split by the script runner (UTF-8).
//   node check.js --split FILE.sql [FILE.sql ...]
//       splits raw cp1252 scripts itself: CR LF / LF lines, lines starting
//       with "--" dropped, unclosed "/*" regions dropped, GO lines end a batch.
//
// Every statement is parsed with the T-SQL grammar of antlr4ts-sql (rule
// tsql_file). Exit code 1 if any statement has a syntax error, 2 on a usage
// or input error, 0 otherwise.
'use strict';

const fs = require('fs');
const path = require('path');
const { antlr4tsSQL, SQLDialect } = require('antlr4ts-sql');

// cp1252 bytes 0x80..0x9F; everything else maps to the same code point
const CP1252_HIGH = [
  0x20ac, 0x81, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
  0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8d, 0x017d, 0x8f,
  0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
  0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x9d, 0x017e, 0x0178,
];

function decodeCp1252(buf) {
  let s = '';
  for (const b of buf) {
    s += String.fromCharCode(b >= 0x80 && b <= 0x9f ? CP1252_HIGH[b - 0x80] : b);
  }
  return s;
}

function isGoLine(line) {
  const u = line.trim().toUpperCase();
  if (!u.startsWith('GO')) return false;
  if (u === 'GO') return true;
  return !/[A-Za-z_]/.test(u[2]);
}

function blockCommentBegins(line) {
  const p = line.indexOf('/*');
  if (p < 0) return false;
  const q = line.indexOf('--');
  if (q >= 0 && q < p) return false;
  return line.indexOf('*/', p) < 0;
}

function splitScript(text) {
  const norm = text.replace(/\r\n/g, '\u0000').replace(/\n/g, '\r\n').replace(/\u0000/g, '\r\n');
  if (norm === '') return [];
  const lines = norm.split('\r\n');
  const out = [];
  let cur = '';
  let pending = '';
  let inBlock = false;
  lines.forEach((raw, i) => {
    const last = i === lines.length - 1;
    if (cur !== '') pending += cur + '\r\n';
    cur = raw.replace(/[\t\u00a0]/g, ' ');
    if (cur.trim().startsWith('--')) cur = '';
    if (inBlock) {
      if (cur.includes('*/')) inBlock = false;
      cur = '';
    } else if (blockCommentBegins(cur)) {
      cur = '';
      inBlock = true;
    }
    const go = isGoLine(cur);
    if (go || last) {
      if (last && !go) pending += cur;
      cur = '';
      if (pending !== '') {
        out.push(pending);
        pending = '';
      }
    }
  });
  return out;
}

// The case-changing input stream leaves tokens without text ('<110>'):
// put the source text back and shorten long "expecting {...}" lists.
function tidyMessage(msg, symbol, sql) {
  let m = msg;
  if (symbol && symbol.startIndex >= 0 && symbol.stopIndex >= symbol.startIndex) {
    const text = sql.substring(symbol.startIndex, symbol.stopIndex + 1);
    m = m.replace(/'<-?\d+>'/, JSON.stringify(text)).replace(/at input ''/, `at input ${JSON.stringify(text)}`);
  }
  return m.replace(/expecting \{([^}]*)\}/, (all, list) => {
    const items = list.split(', ');
    return items.length <= 8 ? all : `expecting {${items.slice(0, 8).join(', ')}, ... (${items.length} in all)}`;
  });
}

// Constructs SQL Server accepts that the grammar does not. Each entry rewrites
// the statement into an equivalent form the grammar knows, so the rest of the
// statement is still checked; nothing is skipped wholesale.
const GRAMMAR_GAPS = [
  {
    // The grammar knows ALTER TABLE ... WITH CHECK ADD CONSTRAINT only for a
    // foreign key without referential actions. WITH CHECK is what ADD does for
    // a new constraint anyway; blanked out, positions in messages stay right.
    pattern: /\bWITH(\s+)CHECK(\s+)(?=ADD\b)/gi,
    replacement: (all) => ' '.repeat(all.length),
  },
  {
    // The grammar only accepts ON DELETE before ON UPDATE in a foreign key;
    // SQL Server takes the two referential actions in either order.
    pattern: /\bON(\s+)UPDATE(\s+)(CASCADE|NO\s+ACTION|SET\s+NULL|SET\s+DEFAULT)(\s+)ON(\s+)DELETE(\s+)(CASCADE|NO\s+ACTION|SET\s+NULL|SET\s+DEFAULT)/gi,
    replacement: 'ON$1DELETE$2$7$4ON$5UPDATE$6$3',
  },
];

function bridgeGrammarGaps(sql) {
  return GRAMMAR_GAPS.reduce((text, gap) => text.replace(gap.pattern, gap.replacement), sql);
}

function syntaxErrors(statement) {
  const sql = bridgeGrammarGaps(statement);
  const errors = [];
  const listener = {
    syntaxError(_recognizer, symbol, line, column, msg) {
      errors.push(`line ${line}:${column} ${tidyMessage(msg, symbol, sql)}`);
    },
  };
  const tool = new antlr4tsSQL(SQLDialect.TSQL);
  const parser = tool.getParser(tool.getTokens(sql, [listener]), [listener]);
  parser.tsql_file();
  return errors;
}

function loadScripts(args) {
  if (args[0] === '--split') {
    if (args.length < 2) throw new Error('--split needs at least one file');
    return args.slice(1).map((f) => ({
      name: path.basename(f).replace(/\.sql$/i, ''),
      statements: splitScript(decodeCp1252(fs.readFileSync(f))),
    }));
  }
  if (args.length !== 1) throw new Error('usage: check.js STATEMENTS.json | --split FILE.sql...');
  const data = JSON.parse(fs.readFileSync(args[0], 'utf8'));
  if (!data || !Array.isArray(data.scripts)) throw new Error('no "scripts" array in ' + args[0]);
  return data.scripts;
}

function main() {
  let scripts;
  try {
    scripts = loadScripts(process.argv.slice(2));
  } catch (e) {
    console.error(e.message);
    return 2;
  }
  let count = 0;
  let failed = 0;
  for (const script of scripts) {
    (script.statements || []).forEach((stmt, idx) => {
      count++;
      const errors = syntaxErrors(stmt);
      if (errors.length > 0) {
        failed++;
        for (const e of errors) console.log(`${script.name} statement ${idx + 1}: ${e}`);
      }
    });
  }
  if (failed > 0) console.log(`${failed} statement(s) with syntax errors`);
  console.log(`checked ${count} statements in ${scripts.length} scripts`);
  return failed > 0 ? 1 : 0;
}

process.exitCode = main();
