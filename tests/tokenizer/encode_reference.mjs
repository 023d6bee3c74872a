// Encodes texts with the reference tokenizer, without the post-processor's special tokens.
//   node encode_reference.mjs TOKENIZER_JSON TEXTS_JSON   -> JSON array of id arrays
// TEXTS_JSON holds a JSON array of strings.
import { readFileSync } from "node:fs";
import { Tokenizer } from "@huggingface/tokenizers";

const [definitionPath, textsPath] = process.argv.slice(2);
const tokenizer = new Tokenizer(JSON.parse(readFileSync(definitionPath, "utf8")), {});
const texts = JSON.parse(readFileSync(textsPath, "utf8"));
const ids = texts.map((text) => tokenizer.encode(text, { add_special_tokens: false }).ids);
process.stdout.write(JSON.stringify(ids));
