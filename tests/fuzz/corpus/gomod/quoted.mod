module `example.test/m/v2`
replace (
	example.test/d v1.2.0 => ./third_party/d
	"example.test/e" => "/abs/my dir//e"
	a => "../q\"uote"
)
require x v1 extra
