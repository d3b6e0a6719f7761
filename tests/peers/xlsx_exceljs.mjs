// Writes the workbooks of the spreadsheet tests with exceljs into a folder.
import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
const ExcelJS = require("exceljs");

const out = process.argv[2];

// Shared strings, rich text, formulas with cached results.
const wb = new ExcelJS.Workbook();
const ws = wb.addWorksheet("Formulas");
ws.addRow(["label", "value", "double", "text formula", "no cache"]);
ws.addRow([{ richText: [{ text: "rich " }, { font: { bold: true }, text: "text" }] }, 21,
  { formula: "B2*2", result: 42 }, { formula: "\"a\"&\"b\"", result: "ab" }, { formula: "B2+1" }]);
ws.addRow(["plain", 1.5, { formula: "B3*2", result: 3 }, { formula: "B3>1", result: true }, null]);
const dates = wb.addWorksheet("Dates");
dates.addRow(["stamp", "day"]);
const r = dates.addRow([new Date(Date.UTC(2024, 2, 5, 7, 8, 9)), new Date(Date.UTC(2024, 2, 5))]);
r.getCell(1).numFmt = "yyyy-mm-dd hh:mm:ss";
r.getCell(2).numFmt = "dd/mm/yyyy";
await wb.xlsx.writeFile(`${out}/exceljs.xlsx`);

// Inline strings through the streaming writer.
const stream = new ExcelJS.stream.xlsx.WorkbookWriter({ filename: `${out}/inline.xlsx`, useSharedStrings: false });
const sheet = stream.addWorksheet("Inline");
sheet.addRow(["city", "people"]).commit();
sheet.addRow(["Zürich", 421878]).commit();
sheet.addRow(["", 3]).commit();
sheet.addRow(["", null]).commit();  // trailing rows of empty texts
sheet.addRow([""]).commit();
sheet.commit();
await stream.commit();
