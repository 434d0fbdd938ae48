// Evaluated before every other page module, so the reader's set-up already
// sees the replaced animation frames.
import { installRafShim } from "./rafshim";
import { pageQuery } from "./query";

if (pageQuery().has("rafshim")) installRafShim(window);
