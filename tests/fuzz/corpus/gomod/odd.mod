module (
	"("
)
require ")" v1
replace "=>" => "=>" v2
require (
unterminated "quote
