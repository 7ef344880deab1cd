set(MORVIK_LAYERS low high)
set(MORVIK_LAYER_low low.hpp)
set(MORVIK_LAYER_high high.hpp)
