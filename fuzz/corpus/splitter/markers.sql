A>>vbCrLf<<GO>>VBCRLF<<B>>vbcrlf<<C>>VBCRLF< >VBCRLF<<
