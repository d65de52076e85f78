-- Änderung
UPDATE t SET Name = 'Wärme € '
GO
