----------------------------------------------------------------------------------------------------
--- START [QEV-52460] Onboarding: Tabelle Fiscora für Mandantenregistrierungen
--- Team KOrg, 03.02.2026, 26.02 Build 06
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM sys.tables WHERE name = 'Fiscora' AND schema_id = SCHEMA_ID('dbo'))
BEGIN
    CREATE TABLE [dbo].[Fiscora](
        [ID] [int] IDENTITY(1,1) NOT NULL,
        [Mandant_Id] [int] NOT NULL,
        [Mandant_Nr] [int] NOT NULL,
        [IsRegistered] [bit] NOT NULL,
        [Creation_Date] [datetime] NOT NULL,
     CONSTRAINT [PK_Fiscora] PRIMARY KEY CLUSTERED
    (
        [ID] ASC
    ) WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, IGNORE_DUP_KEY = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]
    ) ON [PRIMARY]

    ALTER TABLE [dbo].[Fiscora] WITH CHECK ADD CONSTRAINT [FK_Fiscora_Person_v4_MandantId] FOREIGN KEY([Mandant_Id])
    REFERENCES [dbo].[Person_v4] ([Ps_Id])
    ON UPDATE CASCADE
    ON DELETE CASCADE

    ALTER TABLE [dbo].[Fiscora] CHECK CONSTRAINT [FK_Fiscora_Person_v4_MandantId]
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE [QEV-52460] Onboarding: Tabelle Fiscora für Mandantenregistrierungen
--- Team KOrg, 03.02.2026, 26.02 Build 06
----------------------------------------------------------------------------------------------------
