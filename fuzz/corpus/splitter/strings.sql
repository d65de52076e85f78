INSERT INTO t VALUES ('a/*b', [c	d], "e--f")
UPDATE t SET a = 'x

-- y
GO
z'
