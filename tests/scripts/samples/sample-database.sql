/*
   Kanzleibeispiel: a small sample database for trying out queries.
   Run it in one go against an empty database.
*/
SET NOCOUNT ON
GO

IF OBJECT_ID('dbo.Mandant', 'U') IS NOT NULL DROP TABLE dbo.Mandant
GO
CREATE TABLE dbo.Mandant (
	MandantId   INT          NOT NULL PRIMARY KEY,
	Name        NVARCHAR(80) NOT NULL,
	Ort         NVARCHAR(40) NULL
)
GO

CREATE TABLE dbo.Rechnung (
	RechnungId  INT           NOT NULL PRIMARY KEY,
	MandantId   INT           NOT NULL REFERENCES dbo.Mandant (MandantId),
	Betrag      DECIMAL(12,2) NOT NULL,
	Datum       DATE          NOT NULL,
	Notiz       NVARCHAR(200) NULL
)
GO

-- Mandanten
INSERT INTO dbo.Mandant (MandantId, Name, Ort) VALUES
	(1, N'Bäckerei Sommer', N'Kassel'),
	(2, N'Müller & Söhne', N'Fulda'),
	(3, N'Weber	GmbH', N'Göttingen')
GO

-- Rechnungen
INSERT INTO dbo.Rechnung (RechnungId, MandantId, Betrag, Datum, Notiz) VALUES
	(10, 1, 119.00, '2025-01-15', N'Jahresabschluss'),
	(11, 1, 59.50, '2025-02-01', NULL),
	(12, 2, 980.00, '2025-02-20', N'Lohn	Januar'),
	(13, 3, 45.00, '2025-03-03', N'Beratung')
GO

CREATE PROCEDURE dbo.RechnungenEinesMandanten
	@MandantId INT
AS
BEGIN
	SELECT RechnungId, Betrag, Datum
	FROM dbo.Rechnung
	WHERE MandantId = @MandantId
	ORDER BY Datum
END
GO

/* Views for reports */
PRINT 'Views'
GO

CREATE VIEW UmsatzJeMandant
AS
SELECT m.Name, SUM(r.Betrag) AS Umsatz
FROM dbo.Mandant m
JOIN dbo.Rechnung r ON r.MandantId = m.MandantId
GROUP BY m.Name
GO

CREATE VIEW OffeneRechnungen AS SELECT * FROM dbo.Rechnung WHERE Notiz IS NULL
GO

CREATE FUNCTION MandantName (@Id INT) RETURNS NVARCHAR(80)
AS
BEGIN
	RETURN (SELECT Name FROM dbo.Mandant WHERE MandantId = @Id)
END
GO

INSERT INTO dbo.Rechnung (RechnungId, MandantId, Betrag, Datum, Notiz) VALUES
	(14, 2, 12.00, '2025-04-01', N'Porto	und Versand')
GO 2

UPDATE dbo.Rechnung SET Notiz = 'geprüft /* Stichprobe' WHERE RechnungId = 10
GO

-- The end
SELECT COUNT(*) AS Rechnungen FROM dbo.Rechnung
GO
