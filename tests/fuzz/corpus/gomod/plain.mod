module example.com/m // the module

go 1.21

require github.com/a/b v1.2.3
require (
	github.com/c/d v0.0.0-20240101000000-abcdef123456 // indirect
	"github.com/e/f" v2.0.0+incompatible
)
replace github.com/a/b => ../b
exclude github.com/x/y v1.0.0
