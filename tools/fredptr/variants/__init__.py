"""Building and running FredPtr's variants, for the gallery and the exercises alike."""
