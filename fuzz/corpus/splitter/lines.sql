A
BC
GOTO x
GO_X
GO5
GOä
go;
