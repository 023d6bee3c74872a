// Times the reference tokenizer on a text file: prints the mean seconds of one encode.
//   node time_reference.mjs TOKENIZER_JSON TEXT_FILE REPEATS
import { readFileSync } from "node:fs";
import { Tokenizer } from "@huggingface/tokenizers";

const [definitionPath, textPath, repeats] = process.argv.slice(2);
const tokenizer = new Tokenizer(JSON.parse(readFileSync(definitionPath, "utf8")), {});
const text = readFileSync(textPath, "utf8");
tokenizer.encode(text, { add_special_tokens: false });  // warm-up, as the C++ side gets
const start = process.hrtime.bigint();
let ids = 0;
for (let i = 0; i < Number(repeats); ++i) ids += tokenizer.encode(text, { add_special_tokens: false }).ids.length;
const seconds = Number(process.hrtime.bigint() - start) / 1e9 / Number(repeats);
process.stdout.write(JSON.stringify({ seconds, ids: ids / Number(repeats) }));
