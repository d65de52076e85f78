----------------------------------------------------------------------------------------------------
--- START [QEV-52855] Kontoauszug: Herkunft der Buchung (DMS)
--- Team Rewe, 24.03.2026, 26.02 Update 23
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT 1 FROM sys.columns WHERE object_id = OBJECT_ID(N'dbo.tKontoauszug') AND name = N'diHerkunft')
BEGIN
    ALTER TABLE dbo.tKontoauszug ADD diHerkunft TINYINT NOT NULL DEFAULT 0
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52855] Kontoauszug: Herkunft der Buchung (DMS)
--- Team Rewe, 24.03.2026, 26.02 Update 23
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START [QEV-52870] OSS: erm‰ﬂigter Steuersatz ÷sterreich ab 01.07.2026
--- Team Steuern, 25.03.2026, 26.02 Update 23
----------------------------------------------------------------------------------------------------
DECLARE @La_Kurz NVARCHAR(10)
DECLARE @Steuersatz DECIMAL(9,2) = 4.9
DECLARE @GueltigAb DATETIME = '20260701'
DECLARE @ErrorMsg NVARCHAR(255)

SELECT @La_Kurz = La_Kurz FROM dbo.Land WHERE dcISO2 = 'AT'

EXEC dbo.REp_MossSteuersaetzePersist
    @La_Kurz = @La_Kurz,
    @Steuersatz = @Steuersatz,
    @GueltigAb = @GueltigAb,
    @GueltigBis = NULL,
    @Delete = NULL,
    @NurLand = NULL,
    @Regelsteuersatz = NULL,
    @ErrorMsg = @ErrorMsg OUTPUT
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52870] OSS: erm‰ﬂigter Steuersatz ÷sterreich ab 01.07.2026
--- Team Steuern, 25.03.2026, 26.02 Update 23
----------------------------------------------------------------------------------------------------
