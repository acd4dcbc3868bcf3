// The top level fails half-way: what it defined before stays.

function defined_before() { return 1 }

throw "top level failed"

function defined_after() { return 2 }
