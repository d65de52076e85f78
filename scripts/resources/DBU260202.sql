----------------------------------------------------------------------------------------------------
--- START [QEV-52206] Formulare StAb / StAb-Bau und Photovoltaik nur bis 2025 gültig
--- Team Steuern, 12.01.2026, 26.02 Build 02
----------------------------------------------------------------------------------------------------
--> StAb Steuerabzug-Anmeldung 50a EStG
BEGIN
    EXEC [dbo].[TMP_TemplateValidation_Persist] @AppID = 118, @TemplateKey = 118014, @YearValidFrom = 2008, @YearValidUntil = 2025, @Period = 1, @YearReplaced = 0, @YearReplacedUntil = 0, @DokVReplace = NULL, @Aktentyp = 0
END
GO

--> StAb-Bau-Antrag auf Erstattung
BEGIN
    EXEC [dbo].[TMP_TemplateValidation_Persist] @AppID = 118, @TemplateKey = 118015, @YearValidFrom = 2008, @YearValidUntil = 2025, @Period = 1, @YearReplaced = 0, @YearReplacedUntil = 0, @DokVReplace = NULL, @Aktentyp = 0
END

--> StAb-Bau-Steuerabzug-Anmeldung
BEGIN
    EXEC [dbo].[TMP_TemplateValidation_Persist] @AppID = 118, @TemplateKey = 118016, @YearValidFrom = 2008, @YearValidUntil = 2025, @Period = 1, @YearReplaced = 0, @YearReplacedUntil = 0, @DokVReplace = NULL, @Aktentyp = 0
END

--> Ergänzende Angaben bei Photovoltaik-Unternehmen
BEGIN
    EXEC [dbo].[TMP_TemplateValidation_Persist] @AppID = 118, @TemplateKey = 118028, @YearValidFrom = 2011, @YearValidUntil = 2025, @Period = 1, @YearReplaced = 0, @YearReplacedUntil = 0, @DokVReplace = NULL, @Aktentyp = 0
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52206] Formulare StAb / StAb-Bau und Photovoltaik nur bis 2025 gültig
--- Team Steuern, 12.01.2026, 26.02 Build 02
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START [QEV-52231] Automatische Serveraufgabe: Synchronisation von Nexaro
--- Team System, 14.01.2026, 26.02 Build 02
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM dbo.tAutoAufgabenArt WHERE ProcessExe = 'Dossio.ServerProcesses.Separate.NexaroSync.exe')
BEGIN
    INSERT INTO dbo.tAutoAufgabenArt (AutoAufgabenArt, Bezeichnung, ProcessExe, ShowInUi)
    VALUES (8, 'Synchronisation von Nexaro', 'Dossio.ServerProcesses.Separate.NexaroSync.exe', 1)
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52231] Automatische Serveraufgabe: Synchronisation von Nexaro
--- Team System, 14.01.2026, 26.02 Build 02
----------------------------------------------------------------------------------------------------
